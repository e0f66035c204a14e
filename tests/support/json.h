#pragma once

#include <nlohmann/json.hpp>

// Records and request bodies, read back by the tests.
namespace testing_support {

using Json = nlohmann::ordered_json;

}  // namespace testing_support
