#include "public/account.h"

namespace pub {

// Only Windows tells service accounts apart here.
Account processAccount() { return Account::User; }

}  // namespace pub
