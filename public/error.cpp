#include "public/error.h"

namespace pub {

const Error Error_Null_Command{"NULL COMMAND"};

}  // namespace pub
