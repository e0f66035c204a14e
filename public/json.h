#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "public/error.h"
#include "public/json_string.h"

// The JSON codec: encoding and decoding, knowing nothing of the logger.
namespace pub {

using Json = nlohmann::ordered_json;

// Compact JSON, keys in their insertion order, strings as encodeJsonString
// writes them.
std::string encodeJson(const Json& value);

// Parses JSON text; the error text is short and carries no input.
Error parseJsonText(std::string_view bytes, Json& out);

// Field readers for decodeFields: a missing key leaves the field alone; a
// value of the wrong type is an error, and the other fields go on decoding.
void readField(const Json& object, const char* key, std::string& field, Error& err);
void readField(const Json& object, const char* key, long long& field, Error& err);
Error expectObject(const Json& json, const char* record);

// Whether a reply that did not decode cleanly is still usable: a JSON
// object whose fields the system relies on, where present, have their
// types (the other fields do not matter). `jsonObject` tells a reply that
// is no JSON object at all (a gateway's HTML page, an array, ...) from one
// with a field of the wrong type.
struct ReliedFields {
  Error err;
  bool jsonObject = true;
};
ReliedFields checkReliedFields(std::string_view bytes, std::initializer_list<const char*> integerKeys,
                               std::initializer_list<const char*> stringKeys);

}  // namespace pub
