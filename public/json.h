#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "public/error.h"
#include "public/json_string.h"

// The JSON codec: encoding and decoding, knowing nothing of the logger.
// The parser's own types stay inside json.cpp.
namespace pub {

// A JSON text, parsed, whose object fields are read one by one.
class JsonReader {
 public:
  JsonReader();
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // The error text is short and carries no input.
  Error parse(std::string_view bytes);
  // "json: cannot unmarshal TYPE into RECORD" when the text is no object.
  Error expectObject(const char* record) const;
  // A missing key leaves the field alone; a value of the wrong type is an
  // error (the first one is kept), and the other fields go on decoding.
  void readField(const char* key, std::string& field, Error& err) const;
  void readField(const char* key, long long& field, Error& err) const;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

// One JSON object in the wire form, compact, fields in the order written,
// strings as encodeJsonString writes them.
class JsonObjectWriter {
 public:
  JsonObjectWriter& field(const char* name, std::string_view value);
  JsonObjectWriter& field(const char* name, long long value);
  JsonObjectWriter& field(const char* name, const JsonObjectWriter& object);
  std::string text() const { return out_ + "}"; }

 private:
  void key(const char* name);
  std::string out_ = "{";
};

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
