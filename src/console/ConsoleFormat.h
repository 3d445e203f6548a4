// Script values as text, the way node's console shows them (util.inspect and util.format), for
// the console of every world. Runs no script code of its own: properties are read through their
// descriptors (getters are shown, not called) and proxies through their targets; only the
// conversions a format asks for (%d, %i, %f, %j, a %s of an object's own toString) run the
// script's methods. Bounded: depth, entries per collection, characters per string and the text
// in all.
#pragma once

#include <v8.h>

#include <string>
#include <vector>

namespace ES {

// node's inspect defaults: two levels below the value, 100 entries, 10000 characters.
const int kInspectDepth = 2;
const int kFormatObjectDepth = 4;  // %o

// util.inspect(value) with the given depth, UTF-8.
std::string InspectValue(v8::Local<v8::Context> context, v8::Local<v8::Value> value, int depth = kInspectDepth);

// util.format(...values): a first string is the format; the rest are joined by spaces, strings
// bare. False when a conversion threw (the exception is the caller's TryCatch's).
bool FormatValues(v8::Local<v8::Context> context, const std::vector<v8::Local<v8::Value>>& values, std::string* text);

// console.table(data, columns): the boxed table, or false when data is no object (the caller
// then logs it as console.log would).
bool FormatTable(v8::Local<v8::Context> context, v8::Local<v8::Value> data, v8::Local<v8::Value> columns,
                 std::string* text);

// The script's string value of a label (String(label)), "default" for undefined.
bool LabelText(v8::Local<v8::Context> context, v8::Local<v8::Value> label, std::string* text);

}  // namespace ES
