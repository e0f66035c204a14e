#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "public/error.h"
#include "public/log.h"

namespace pub {

using Json = nlohmann::ordered_json;

// A JSON string literal in the wire form: standard escapes, '<' '>' '&' and
// U+2028/U+2029 as \u escapes, each invalid UTF-8 byte as \ufffd, other
// text as raw UTF-8.
std::string encodeJsonString(std::string_view text);
void appendJsonString(std::string_view text, std::string& out);
// Compact JSON, keys in their insertion order, strings as above.
std::string encodeJson(const Json& value);

struct logs;
// The wire form of one record; fails only if the encoder itself fails.
Error encodeRecord(const logs& record, std::string& out);

// Encodes a value that has a to_json; on failure logs "Json to byte Error"
// and returns no bytes.
template <typename T>
std::string ReParseJson(const T& value) {
  try {
    Json json = value;
    return encodeJson(json);
  } catch (const std::exception& e) {
    std::ostringstream where;
    where << static_cast<const void*>(&value);
    LOG("error", "Json to byte Error", e.what() + std::string(" &") + where.str());
    return {};
  }
}

// Parses JSON text; the error text is short and carries no input.
Error parseJsonText(std::string_view bytes, Json& out);

// Decodes into a record with decodeFields(const Json&, T&) -> Error and
// describe(const T&) -> std::string. On failure logs "Parse Json Error";
// the fields decoded so far stay, the others keep their zero values.
template <typename T>
Error ParseJson(std::string_view unmsg, T& target) {
  Json json;
  Error err = parseJsonText(unmsg, json);
  if (!err) err = decodeFields(json, target);
  if (err) LOG("error", "Parse Json Error", err.text() + " " + describe(target));
  return err;
}

// Field readers for decodeFields: a missing key leaves the field alone; a
// value of the wrong type is an error, and the other fields go on decoding.
void readField(const Json& object, const char* key, std::string& field, Error& err);
void readField(const Json& object, const char* key, long long& field, Error& err);
Error expectObject(const Json& json, const char* record);

// Whether the text is a JSON object (not an HTML page, an array, ...).
bool isJsonObjectText(std::string_view bytes);

// Whether a reply that did not decode cleanly is still usable: a JSON
// object whose fields the system relies on, where present, have their
// types (the other fields do not matter).
Error checkReliedFields(std::string_view bytes, std::initializer_list<const char*> integerKeys,
                        std::initializer_list<const char*> stringKeys);

}  // namespace pub
