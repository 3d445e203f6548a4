/*
 * Turns V8 values into console text in the style of Node: one value inspected, a call's values
 * joined with %-directives filled in, a label, or a boxed table. An Inspector does the recursive
 * work: Format sends a value to the primitive or the object path, the object path collects entries
 * as separate strings, and Reduce lays them out on one line, in columns or one entry a line.
 * Circular references, indentation and the size budget are state of that one Inspector, so each
 * top-level value gets a fresh one. The formatting and label functions return false when a script
 * conversion throws, and leave that exception pending for the caller.
 */
#include "console/ConsoleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ES {

namespace {

// The table uses it too: up to 100 columns, and ten times as many rows.
const int kMaxEntries = 100;           // node's maxArrayLength, also for maps and sets
const int kMaxStringChars = 10000;     // node's maxStringLength
const int kMaxProperties = 1000;       // properties of one object (node shows all)
// Tested before a value is formatted, not while its text is built, so one call can end somewhat
// above it.
const size_t kMaxTextBytes = 1 << 20;  // the text of one call, in all
// The width that both the one-line test and the column grouping aim for, in code points.
const int kBreakLength = 80;
// How many nested levels may share one line; four times this also caps the columns of a grouped
// array.
const int kCompact = 3;
// Bounds two walks: through proxies that wrap proxies, and up a prototype chain in search of
// toString.
const int kMaxProxyHops = 32;
// How many indices are probed singly before a hole in an array counts as long and the key list is
// used instead.
const int kHoleScan = 1024;
const int kMaxBufferBytes = kMaxEntries;

// Converts as a script's String() would for anything but a symbol. A failed conversion leaves a
// null pointer in Utf8Value, which becomes an empty string here, so callers cannot tell it from an
// empty text.
std::string Utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value text(isolate, value);
  return *text ? std::string(*text, static_cast<size_t>(text.length())) : std::string();
}

// Display width, counted in code points (node counts columns; the same for the common text).
size_t Width(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a two-byte "é" counts
  // as 1.
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Decides whether a key is printed bare. Just letters, digits and '_' pass, with no leading digit,
// so "a1" stays bare while "1a", "a-b" and "$a" are quoted.
bool IsIdentifier(const std::string& key) {
  if (key.empty() || !(std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_')) return false;
  for (unsigned char c : key)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

// node's strEscape: single quotes unless the text has some and another quote is free.
std::string Quote(const std::string& text) {
  // The text it's becomes "it's" in double quotes. With both kinds of quote inside, backticks are
  // taken, unless the text holds a backtick or "${", which would read as a template; then single
  // quotes stay and the inner ones are escaped.
  char quote = '\'';
  if (text.find('\'') != std::string::npos) {
    if (text.find('"') == std::string::npos)
      quote = '"';
    else if (text.find('`') == std::string::npos && text.find("${") == std::string::npos)
      quote = '`';
  }
  std::string out(1, quote);
  for (unsigned char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // Just the chosen quote needs a backslash; the other kinds stand as they are.
        if (c == quote) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          // Control characters without a short form become two hex digits: byte 27 gives \x1B.
          std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
          out += escaped;
        } else {
          // Bytes of multi-byte UTF-8 characters come through here unchanged, so non-ASCII text
          // stays readable.
          out += static_cast<char>(c);
        }
    }
  }
  out += quote;
  return out;
}

std::string Plural(size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The civil date of a time value, in ISO form (node shows dates through toISOString).
std::string IsoDate(double time) {
  // An invalid date holds NaN, which must be caught before the cast to an integer, where it would
  // be undefined behaviour.
  if (!std::isfinite(time)) return "Invalid Date";
  const int64_t ms = static_cast<int64_t>(time);
  int64_t days = ms / 86400000, rest = ms % 86400000;
  // C++ division truncates toward zero, but a time before 1970 belongs to the day below. For -1
  // ms, days is 0 and rest is -1; the correction gives day -1 and rest 86399999, which prints as
  // 23:59:59.999 on 31 December 1969.
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  // Howard Hinnant's days-to-civil.
  days += 719468;
  // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. Starting years in
  // March puts the leap day last, so month lengths follow one formula. Day 0 of 1970 is 719468
  // here: era 4, day of era 135080, year of era 369, day of year 306.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day of year 306 gives mp 10, so day is 306 - 306 + 1 = 1 and
  // month is 10 - 9 = 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1: 369 + 1600 + 1
  // = 1970.
  const int64_t year = yoe + era * 400 + (month <= 2);
  char text[48];
  // ISO form has four digits for years 0 to 9999 and a sign with six digits outside that. The sign
  // stands in the format, so the absolute year is passed: year -1 prints as -000001.
  const char* yearForm = year >= 0 && year <= 9999 ? "%04lld" : year < 0 ? "-%06lld" : "+%06lld";
  int length = std::snprintf(text, sizeof text, yearForm, static_cast<long long>(std::llabs(year)));
  std::snprintf(text + length, sizeof text - length, "-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600000),
                static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                static_cast<long long>(rest % 1000));
  return text;
}

// Formats one top-level value and what it contains. It holds V8 local handles, so it must live on
// the stack within the caller's handle scope and must not outlast it.
class Inspector {
 public:
  Inspector(v8::Local<v8::Context> context, int depth, bool showHidden = false)
      : isolate_(context->GetIsolate()), context_(context), depth_(depth), showHidden_(showHidden) {}

  // formatValue: recurseTimes counts the levels above the value.
  std::string Format(v8::Local<v8::Value> value, int recurseTimes, bool quoteStrings = true) {
    // Past the budget, further values shrink to "...", which ends the growth of wide or deep
    // structures while the entries already made stay.
    if (produced_ > kMaxTextBytes) return "...";
    std::string text =
        value->IsObject() ? FormatObject(value.As<v8::Object>(), recurseTimes) : FormatPrimitive(value, quoteStrings);
    // A nested text is counted when it is made and again as part of the value around it, so deep
    // nesting uses up the budget faster than the final length suggests.
    produced_ += text.size();
    return text;
  }

  std::string FormatPrimitive(v8::Local<v8::Value> value, bool quoteStrings) {
    if (value->IsString()) {
      std::string text = Utf8(isolate_, value);
      if (!quoteStrings) return text;
      // The length is in UTF-16 units, not bytes, and so is the limit. A string of 10005 units
      // gives its first 10000 in quotes, then "... 5 more characters".
      const int length = value.As<v8::String>()->Length();
      if (length > kMaxStringChars) {
        std::string cut = Utf8(isolate_, v8::String::NewFromTwoByte(isolate_, Prefix(value.As<v8::String>()).data(),
                                                                    v8::NewStringType::kNormal, kMaxStringChars)
                                             .ToLocalChecked());
        return Quote(cut) + "... " + Plural(static_cast<size_t>(length - kMaxStringChars), "more character");
      }
      return Quote(text);
    }
    if (value->IsNumber()) {
      const double number = value.As<v8::Number>()->Value();
      // Script conversion turns negative zero into "0", and -0 == 0 holds, so the sign bit has to
      // be looked at.
      if (number == 0 && std::signbit(number)) return "-0";
      return Utf8(isolate_, value);
    }
    if (value->IsBigInt()) return Utf8(isolate_, value) + "n";
    if (value->IsSymbol()) return SymbolText(value.As<v8::Symbol>());
    if (value->IsUndefined()) return "undefined";
    if (value->IsNull()) return "null";
    if (value->IsTrue()) return "true";
    if (value->IsFalse()) return "false";
    return Utf8(isolate_, value);
  }

  std::string SymbolText(v8::Local<v8::Symbol> symbol) {
    // A symbol made without a description has undefined here and prints as "Symbol()".
    v8::Local<v8::Value> description = symbol->Description(isolate_);
    return "Symbol(" + (description->IsString() ? Utf8(isolate_, description) : std::string()) + ")";
  }

  // Gives "[Function: name]" or "[class name]". Classes are told by their source text, fetched by
  // the engine's own conversion, so a toString defined by a script has no say and is not run.
  std::string FunctionBase(v8::Local<v8::Function> function) {
    const std::string name = Utf8(isolate_, function->GetName());
    v8::Local<v8::String> source;
    if (function->FunctionProtoToString(context_).ToLocal(&source)) {
      // Six characters are enough for the test below, and cutting first avoids converting a long
      // source to UTF-8.
      const std::string start = Utf8(isolate_, source->Length() > 6 ? Prefix6(source) : source);
      // The character after "class" must not be a letter or digit: "class A" and "class{" pass,
      // while a method written as classify() does not.
      if (start.compare(0, 5, "class") == 0 &&
          (start.size() == 5 || !std::isalnum(static_cast<unsigned char>(start[5]))))
        return "[class " + (name.empty() ? std::string("(anonymous)") : name) + "]";
    }
    std::string kind = "Function";
    // An async generator answers to both tests, so the pair has to come before either test alone.
    if (function->IsAsyncFunction() && function->IsGeneratorFunction())
      kind = "AsyncGeneratorFunction";
    else if (function->IsAsyncFunction())
      kind = "AsyncFunction";
    else if (function->IsGeneratorFunction())
      kind = "GeneratorFunction";
    return "[" + kind + (name.empty() ? std::string(" (anonymous)") : ": " + name) + "]";
  }

  // The name a value shows before its braces, "" for plain objects and arrays.
  std::string ConstructorName(v8::Local<v8::Object> object) {
    // An ordinary object gives "Object" and an ordinary array "Array"; FormatObject leaves those
    // two names out when it builds the prefix.
    v8::Local<v8::Value> prototype = object->GetPrototype();
    if (prototype->IsNull()) return "[Object: null prototype]";
    return Utf8(isolate_, object->GetConstructorName());
  }

  // Works in stages: unwrap proxies, look for a cycle, choose prefix and braces by kind, return
  // early for what has nothing inside, stop at the depth limit, then collect contents and
  // properties for Reduce. The early returns come before the depth limit, so an empty {} or [] is
  // shown as such however deep it lies.
  std::string FormatObject(v8::Local<v8::Object> object, int recurseTimes) {
    // Steps to the target through V8 rather than by property access, so no proxy trap runs. After
    // the loop the target stands for the proxy in everything below, cycle detection included.
    for (int hops = 0; object->IsProxy(); ++hops) {
      v8::Local<v8::Value> target = object.As<v8::Proxy>()->GetTarget();
      // The target of a revoked proxy is null, so there is nothing further to unwrap.
      if (!target->IsObject()) return target->IsNull() ? "<Revoked Proxy>" : Format(target, recurseTimes);
      if (hops == kMaxProxyHops) return "[Proxy]";
      object = target.As<v8::Object>();
    }
    // seen_ holds just the objects now being formatted around this one. An object that appears
    // twice side by side is therefore printed twice; one found inside itself becomes "[Circular
    // *1]".
    for (size_t i = 0; i < seen_.size(); ++i)
      if (seen_[i] == object) return "[Circular *" + std::to_string(CircularIndex(object)) + "]";

    const std::string constructor = ConstructorName(object);
    std::string base, open = "{", close = "}";
    std::string prefix;  // before the braces: "Foo ", "Map(2) "
    bool arrayLike = false, skipIndices = false;
    // For kinds whose base says it all. A function without own keys is "[Function: f]"; with one
    // it becomes "[Function: f] { a: 1 }".
    bool noKeysGivesBase = false;
    if (object->IsArray()) {
      arrayLike = skipIndices = true;
      open = "[";
      close = "]";
      // A plain array needs no name, but an instance of a subclass Foo with two elements starts
      // "Foo(2) [".
      if (constructor != "Array") prefix = constructor + "(" + std::to_string(object.As<v8::Array>()->Length()) + ") ";
    } else if (object->IsTypedArray()) {
      arrayLike = skipIndices = true;
      open = "[";
      close = "]";
      prefix = constructor + "(" + std::to_string(object.As<v8::TypedArray>()->Length()) + ") ";
    } else if (object->IsMap()) {
      prefix = constructor + "(" + std::to_string(object.As<v8::Map>()->Size()) + ") ";
    } else if (object->IsSet()) {
      prefix = constructor + "(" + std::to_string(object.As<v8::Set>()->Size()) + ") ";
    } else if (object->IsFunction()) {
      base = FunctionBase(object.As<v8::Function>());
      noKeysGivesBase = true;
    } else if (object->IsRegExp()) {
      v8::Local<v8::RegExp> regexp = object.As<v8::RegExp>();
      base = "/" + Utf8(isolate_, regexp->GetSource()) + "/" + FlagsText(regexp->GetFlags());
      noKeysGivesBase = true;
    } else if (object->IsDate()) {
      base = IsoDate(object.As<v8::Date>()->ValueOf());
      noKeysGivesBase = true;
    } else if (object->IsNativeError()) {
      base = ErrorBase(object, constructor);
      noKeysGivesBase = true;
    } else if (object->IsNumberObject() || object->IsStringObject() || object->IsBooleanObject() ||
               object->IsSymbolObject() || object->IsBigIntObject()) {
      base = BoxedBase(object);
      // The characters of a boxed string are own index properties, and listing them would repeat
      // what the base already shows.
      noKeysGivesBase = skipIndices = true;
    } else if (object->IsWeakMap() || object->IsWeakSet()) {
      // V8 gives scripts no way to list weak collections, since garbage collection would show
      // through. This returns at once, so own properties are not listed either.
      return constructor + " { <items unknown> }";
    } else if (!constructor.empty() && constructor != "Object") {
      prefix = constructor + " ";
    }

    v8::Local<v8::Array> keys = OwnKeys(object, skipIndices);
    if (object->IsStringObject()) keys = WithoutLength(keys);
    // An empty handle means the keys could not be read; the object is then shown as if it had
    // none.
    const uint32_t keyCount = keys.IsEmpty() ? 0 : keys->Length();
    // These kinds have contents besides named properties, so a lack of keys does not make them
    // empty.
    const bool special = object->IsMap() || object->IsSet() || arrayLike || object->IsPromise() ||
                         object->IsArrayBuffer() || object->IsSharedArrayBuffer();
    if (noKeysGivesBase && keyCount == 0) return base;
    if (!special && keyCount == 0) return prefix + open + close;
    if (arrayLike && keyCount == 0 && ArrayLength(object) == 0) return prefix + open + close;

    // The top value has recurseTimes 0. With a depth of 0 its own entries are shown, and objects
    // among them that are not empty become "[Object]" or "[Array]".
    if (recurseTimes > depth_) {
      if (object->IsArray()) return "[Array]";
      return "[" + (constructor.empty() ? std::string("Object") : constructor) + "]";
    }
    ++recurseTimes;
    // Must be matched by the pop_back below, so no return may be put between the two; an object
    // left here would later be reported as circular wherever it occurs again.
    seen_.push_back(object);
    // Nested objects overwrite this as they are entered and do not restore it. When Reduce runs
    // for this object, it tells how deep the object entered last lay.
    currentDepth_ = recurseTimes;
    std::vector<std::string> output;
    // Right-aligns grouped columns when it stays true. It is cleared by holes, accessors and
    // elements that are neither numbers nor BigInts; typed arrays leave it set.
    bool allNumbers = true;
    bool more = false;
    if (arrayLike) {
      more = FormatElements(object, recurseTimes, output, allNumbers);
    } else if (object->IsMap()) {
      more = FormatMap(object.As<v8::Map>(), recurseTimes, output);
    } else if (object->IsSet()) {
      more = FormatSet(object.As<v8::Set>(), recurseTimes, output);
    } else if (object->IsPromise()) {
      FormatPromise(object.As<v8::Promise>(), recurseTimes, output);
    } else if (object->IsArrayBuffer() || object->IsSharedArrayBuffer()) {
      FormatBuffer(object, output);
    }
    uint32_t shown = std::min<uint32_t>(keyCount, kMaxProperties);
    for (uint32_t i = 0; i < shown; ++i) {
      v8::Local<v8::Value> key;
      if (!keys->Get(context_, i).ToLocal(&key)) continue;
      output.push_back(FormatProperty(object, key, recurseTimes));
    }
    if (keyCount > shown) output.push_back("... " + Plural(keyCount - shown, "more property"));
    if (showHidden_ && object->IsArray()) output.push_back("[length]: " + std::to_string(ArrayLength(object)));
    seen_.pop_back();

    const std::string head = base.empty() ? prefix : base + " ";
    std::string text = Reduce(output, head, open, close, arrayLike, more, allNumbers, recurseTimes);
    // Looked up after the contents, because formatting them is what finds the cycle. For an object
    // a with a.self = a the result is "<ref *1> { self: [Circular *1] }".
    for (const auto& entry : circular_)
      if (entry.first == object) return "<ref *" + std::to_string(entry.second) + "> " + text;
    return text;
  }

 private:
  // Expects at least kMaxStringChars units in text; a shorter one would leave zeros at the end of
  // the result.
  std::vector<uint16_t> Prefix(v8::Local<v8::String> text) {
    std::vector<uint16_t> units(static_cast<size_t>(kMaxStringChars));
    text->Write(isolate_, units.data(), 0, kMaxStringChars, v8::String::NO_NULL_TERMINATION);
    return units;
  }
  // Expects at least six units, since units is not initialised and all six are read back.
  v8::Local<v8::String> Prefix6(v8::Local<v8::String> text) {
    uint16_t units[6];
    text->Write(isolate_, units, 0, 6, v8::String::NO_NULL_TERMINATION);
    return v8::String::NewFromTwoByte(isolate_, units, v8::NewStringType::kNormal, 6).ToLocalChecked();
  }

  // Numbers circular targets from 1 in the order they are found. A target met again keeps its
  // number, so several references point to one <ref *n>.
  int CircularIndex(v8::Local<v8::Object> object) {
    for (const auto& entry : circular_)
      if (entry.first == object) return entry.second;
    circular_.emplace_back(object, static_cast<int>(circular_.size()) + 1);
    return circular_.back().second;
  }

  // Appends in alphabetical order, the order in which a script's own flags property lists them.
  static std::string FlagsText(v8::RegExp::Flags flags) {
    std::string text;
    if (flags & v8::RegExp::kHasIndices) text += 'd';
    if (flags & v8::RegExp::kGlobal) text += 'g';
    if (flags & v8::RegExp::kIgnoreCase) text += 'i';
    if (flags & v8::RegExp::kMultiline) text += 'm';
    if (flags & v8::RegExp::kDotAll) text += 's';
    if (flags & v8::RegExp::kUnicode) text += 'u';
    if (flags & v8::RegExp::kSticky) text += 'y';
    return text;
  }

  std::string ErrorBase(v8::Local<v8::Object> error, const std::string& constructor) {
    // Reading stack is an ordinary property read, so a getter put there by a script does run. What
    // it throws is held here, and the error then shows as its name in brackets.
    v8::TryCatch tryCatch(isolate_);
    v8::Local<v8::Value> stack;
    if (error->Get(context_, v8::String::NewFromUtf8Literal(isolate_, "stack")).ToLocal(&stack) && stack->IsString())
      return Utf8(isolate_, stack);
    return "[" + (constructor.empty() ? std::string("Error") : constructor) + "]";
  }

  // The object must be one of the five boxed kinds, since BigInt is taken by elimination. The
  // inner value goes through FormatPrimitive or SymbolText, which gives "[Number: -0]" and
  // "[String: 'a']".
  std::string BoxedBase(v8::Local<v8::Object> object) {
    if (object->IsNumberObject()) {
      return "[Number: " + FormatPrimitive(v8::Number::New(isolate_, object.As<v8::NumberObject>()->ValueOf()), true) +
             "]";
    }
    if (object->IsStringObject())
      return "[String: " + FormatPrimitive(object.As<v8::StringObject>()->ValueOf(), true) + "]";
    if (object->IsBooleanObject())
      return std::string("[Boolean: ") + (object.As<v8::BooleanObject>()->ValueOf() ? "true" : "false") + "]";
    if (object->IsSymbolObject()) return "[Symbol: " + SymbolText(object.As<v8::SymbolObject>()->ValueOf()) + "]";
    return "[BigInt: " + FormatPrimitive(object.As<v8::BigIntObject>()->ValueOf(), true) + "]";
  }

  // Lists enumerable own keys, symbols among them. Indices are converted to strings because
  // FormatOwn looks properties up by name. A failure gives an empty handle, which callers must
  // test before use.
  v8::Local<v8::Array> OwnKeys(v8::Local<v8::Object> object, bool skipIndices) {
    v8::TryCatch tryCatch(isolate_);
    v8::Local<v8::Array> keys;
    if (!object
             ->GetPropertyNames(context_, v8::KeyCollectionMode::kOwnOnly, v8::PropertyFilter::ONLY_ENUMERABLE,
                                skipIndices ? v8::IndexFilter::kSkipIndices : v8::IndexFilter::kIncludeIndices,
                                v8::KeyConversionMode::kConvertToString)
             .ToLocal(&keys))
      return v8::Local<v8::Array>();
    return keys;
  }

  v8::Local<v8::Array> WithoutLength(v8::Local<v8::Array> keys) {
    if (keys.IsEmpty()) return keys;
    v8::Local<v8::Array> kept = v8::Array::New(isolate_);
    uint32_t count = 0;
    for (uint32_t i = 0; i < keys->Length(); ++i) {
      v8::Local<v8::Value> key;
      // A symbol key has no string conversion, so Utf8 gives "" for it and it is kept.
      if (keys->Get(context_, i).ToLocal(&key) && Utf8(isolate_, key) != "length")
        kept->Set(context_, count++, key).FromMaybe(false);
    }
    return kept;
  }

  static uint32_t ArrayLength(v8::Local<v8::Object> object) {
    if (object->IsArray()) return object.As<v8::Array>()->Length();
    if (object->IsTypedArray())
      return static_cast<uint32_t>(std::min<size_t>(object.As<v8::TypedArray>()->Length(), UINT32_MAX));
    return 0;
  }

  std::string KeyText(v8::Local<v8::Value> key) {
    // Brackets as in a computed key: [Symbol(a)]: 1. Other keys are bare or quoted, as in 'a-b':
    // 1.
    if (key->IsSymbol()) return "[" + SymbolText(key.As<v8::Symbol>()) + "]";
    const std::string text = Utf8(isolate_, key);
    return IsIdentifier(text) ? text : Quote(text);
  }

  // A property by its descriptor: getters and setters are named, never called.
  std::string FormatProperty(v8::Local<v8::Object> object, v8::Local<v8::Value> key, int recurseTimes) {
    return KeyText(key) + ": " + FormatOwn(object, key, recurseTimes, nullptr);
  }

  // Formats one own property from its descriptor. isNumber may be null; otherwise it is cleared
  // for a value that is not numeric and is not set to true here, so the caller starts it at true
  // and can share it over many calls. A property that cannot be read gives "undefined", and
  // exceptions stay inside.
  std::string FormatOwn(v8::Local<v8::Object> object, v8::Local<v8::Value> key, int recurseTimes, bool* isNumber) {
    v8::TryCatch tryCatch(isolate_);
    v8::Local<v8::Value> descriptor;
    // Named properties come with a string or symbol key and array elements with an integer, which
    // is converted just below.
    if (!key->IsName() && !key->IsNumber()) return "undefined";
    v8::Local<v8::Name> name =
        key->IsName() ? key.As<v8::Name>() : key->ToString(context_).ToLocalChecked().As<v8::Name>();
    if (!object->GetOwnPropertyDescriptor(context_, name).ToLocal(&descriptor) || !descriptor->IsObject())
      return "undefined";
    v8::Local<v8::Object> fields = descriptor.As<v8::Object>();
    v8::Local<v8::Value> get, set, value;
    const bool hasGetter =
        fields->Get(context_, v8::String::NewFromUtf8Literal(isolate_, "get")).ToLocal(&get) && get->IsFunction();
    const bool hasSetter =
        fields->Get(context_, v8::String::NewFromUtf8Literal(isolate_, "set")).ToLocal(&set) && set->IsFunction();
    if (hasGetter || hasSetter) {
      if (isNumber) *isNumber = false;
      return hasGetter && hasSetter ? "[Getter/Setter]" : hasGetter ? "[Getter]" : "[Setter]";
    }
    if (!fields->Get(context_, v8::String::NewFromUtf8Literal(isolate_, "value")).ToLocal(&value)) return "undefined";
    if (isNumber && !value->IsNumber() && !value->IsBigInt()) *isNumber = false;
    // Nested text that breaks into lines carries its own leading spaces, so the deeper indentation
    // has to be in force while the value is formatted and be taken back afterwards.
    indentation_ += 2;
    std::string text = Format(value, recurseTimes);
    indentation_ -= 2;
    return text;
  }

  // The first index at or after from that the array has, or length.
  uint32_t NextPresent(v8::Local<v8::Object> object, uint32_t from, uint32_t length) {
    // Probing one by one is cheap for dense arrays, where the first probe already succeeds. A long
    // hole would cost up to four billion probes, hence the limit.
    const uint32_t scanEnd = std::min<uint32_t>(length, from + kHoleScan);
    for (uint32_t i = from; i < scanEnd; ++i)
      if (object->HasOwnProperty(context_, i).FromMaybe(false)) return i;
    if (scanEnd == length) return length;
    // A long hole: the indices the array has tell where it ends.
    if (indices_.IsEmpty()) {
      v8::TryCatch tryCatch(isolate_);
      v8::Local<v8::Array> all;
      if (!object
               ->GetPropertyNames(context_, v8::KeyCollectionMode::kOwnOnly, v8::PropertyFilter::ALL_PROPERTIES,
                                  v8::IndexFilter::kIncludeIndices, v8::KeyConversionMode::kKeepNumbers)
               .ToLocal(&all))
        return length;
      indices_ = all;
    }
    uint32_t next = length;
    // With just index 5000 present and from at 0, the probes up to 1023 find nothing and this pass
    // gives 5000. It takes the smallest fitting index and so does not depend on the order of the
    // keys; named keys are not numbers and are passed over.
    for (uint32_t i = 0; i < indices_->Length(); ++i) {
      v8::Local<v8::Value> key;
      if (!indices_->Get(context_, i).ToLocal(&key) || !key->IsNumber()) continue;
      const double index = key.As<v8::Number>()->Value();
      if (index >= from && index < next) next = static_cast<uint32_t>(index);
    }
    return next;
  }

  // Adds the elements to output, at most 100 entries, and returns whether some were left out, so
  // that the grouping can set the final note apart.
  bool FormatElements(v8::Local<v8::Object> object, int recurseTimes, std::vector<std::string>& output,
                      bool& allNumbers) {
    const uint32_t length = ArrayLength(object);
    indices_.Clear();
    uint32_t index = 0;
    int entries = 0;
    while (index < length && entries < kMaxEntries) {
      const uint32_t next = object->IsTypedArray() ? index : NextPresent(object, index, length);
      // A whole run of holes is one entry: [1, , , 4] gives "1", "<2 empty items>" and "4", three
      // entries for four indices.
      if (next > index) {
        output.push_back("<" + Plural(next - index, "empty item") + ">");
        allNumbers = false;
        index = next;
        ++entries;
        continue;
      }
      if (object->IsTypedArray()) {
        v8::Local<v8::Value> element;
        // Typed array elements cannot be accessors, so a plain read runs no script and the
        // descriptor is not needed.
        output.push_back(object->Get(context_, index).ToLocal(&element) ? Format(element, recurseTimes) : "undefined");
      } else {
        output.push_back(FormatOwn(object, v8::Integer::NewFromUnsigned(isolate_, index), recurseTimes, &allNumbers));
      }
      ++index;
      ++entries;
    }
    if (index < length) {
      // Counts indices left rather than entries: 150 elements without holes end in "... 50 more
      // items".
      output.push_back("... " + Plural(length - index, "more item"));
      return true;
    }
    return false;
  }

  bool FormatMap(v8::Local<v8::Map> map, int recurseTimes, std::vector<std::string>& output) {
    // AsArray gives a flat copy, key and value in turn, so entry i lies at 2 * i and 2 * i + 1. It
    // reads the map directly, without the script's iterator.
    v8::Local<v8::Array> pairs = map->AsArray();
    const uint32_t count = pairs->Length() / 2;
    const uint32_t shown = std::min<uint32_t>(count, kMaxEntries);
    indentation_ += 2;
    for (uint32_t i = 0; i < shown; ++i) {
      v8::Local<v8::Value> key, value;
      if (!pairs->Get(context_, 2 * i).ToLocal(&key) || !pairs->Get(context_, 2 * i + 1).ToLocal(&value)) continue;
      // Formatted in a statement of its own so that the key comes before the value. Within one
      // expression the order of the two calls would be open, and with it the numbering of circular
      // references.
      std::string text = Format(key, recurseTimes);
      output.push_back(text + " => " + Format(value, recurseTimes));
    }
    indentation_ -= 2;
    if (count > shown) output.push_back("... " + Plural(count - shown, "more item"));
    return count > shown;
  }

  bool FormatSet(v8::Local<v8::Set> set, int recurseTimes, std::vector<std::string>& output) {
    // A copy of the elements in insertion order, taken without running the script's iterator.
    v8::Local<v8::Array> values = set->AsArray();
    const uint32_t count = values->Length();
    const uint32_t shown = std::min<uint32_t>(count, kMaxEntries);
    indentation_ += 2;
    for (uint32_t i = 0; i < shown; ++i) {
      v8::Local<v8::Value> value;
      if (values->Get(context_, i).ToLocal(&value)) output.push_back(Format(value, recurseTimes));
    }
    indentation_ -= 2;
    if (count > shown) output.push_back("... " + Plural(count - shown, "more item"));
    return count > shown;
  }

  void FormatPromise(v8::Local<v8::Promise> promise, int recurseTimes, std::vector<std::string>& output) {
    // A pending promise has no result to ask for, so this case must leave before Result is called.
    if (promise->State() == v8::Promise::kPending) {
      output.push_back("<pending>");
      return;
    }
    indentation_ += 2;
    std::string value = Format(promise->Result(), recurseTimes);
    indentation_ -= 2;
    output.push_back(promise->State() == v8::Promise::kRejected ? "<rejected> " + value : value);
  }

  void FormatBuffer(v8::Local<v8::Object> object, std::vector<std::string>& output) {
    // Holding the shared pointer keeps the memory alive while the bytes are read, whatever happens
    // to the buffer object.
    std::shared_ptr<v8::BackingStore> store = object->IsArrayBuffer()
                                                  ? object.As<v8::ArrayBuffer>()->GetBackingStore()
                                                  : object.As<v8::SharedArrayBuffer>()->GetBackingStore();
    const size_t length = store ? store->ByteLength() : 0;
    const unsigned char* bytes = store ? static_cast<const unsigned char*>(store->Data()) : nullptr;
    std::string contents = "[Uint8Contents]: <";
    const size_t shown = std::min<size_t>(length, kMaxBufferBytes);
    // With no backing store the length is 0 and the null pointer is not read. Bytes 1 and 255 give
    // "<01 ff>".
    for (size_t i = 0; i < shown; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
      if (i) contents += ' ';
      contents += hex;
    }
    if (length > shown)
      contents += " ... " + std::to_string(length - shown) + " more byte" + (length - shown == 1 ? "" : "s");
    output.push_back(contents + ">");
    output.push_back("byteLength: " + std::to_string(length));
  }

  // node's groupArrayElements: many short entries in aligned columns.
  std::vector<std::string> GroupElements(const std::vector<std::string>& output, bool more, bool allNumbers) {
    // Returns the entries joined into rows, or output unchanged when grouping does not pay. Reduce
    // compares the number of entries before and after to tell which of the two happened.
    size_t totalLength = 0, maxLength = 0;
    // With more set, the last entry takes no part in the column widths and gets a line of its own
    // at the end.
    const size_t outputLength = more ? output.size() - 1 : output.size();
    const size_t separatorSpace = 2;
    std::vector<size_t> lengths(outputLength);
    for (size_t i = 0; i < outputLength; ++i) {
      lengths[i] = Width(output[i]);
      totalLength += lengths[i] + separatorSpace;
      maxLength = std::max(maxLength, lengths[i]);
    }
    const size_t actualMax = maxLength + separatorSpace;
    // Groups when three of the widest cells fit on a line, and either the cells are short or their
    // total exceeds five such widths. One long entry among short ones thus prevents mostly blank
    // columns. It also ensures that indentation_ is below 80 in the column formula.
    if (!(actualMax * 3 + indentation_ < static_cast<size_t>(kBreakLength) &&
          (static_cast<double>(totalLength) / actualMax > 5 || maxLength <= 6)))
      return output;
    // The gap between the widest cell and the average. The average cannot exceed the maximum, so
    // the root is defined.
    const double averageBias = std::sqrt(actualMax - static_cast<double>(totalLength) / output.size());
    const double biasedMax = std::max(actualMax - 3 - averageBias, 1.0);
    // Aims at a block about 2.5 times as wide as high, in characters. For the numbers 0 to 99,
    // actualMax is 4 and biasedMax is 1: the root gives 16, the line width 80 / 4 = 20, kCompact
    // 12 and the fixed cap 15, so there are 12 columns.
    const size_t columns =
        std::min<size_t>({static_cast<size_t>(std::round(std::sqrt(2.5 * biasedMax * outputLength) / biasedMax)),
                          (kBreakLength - indentation_) / actualMax, static_cast<size_t>(kCompact * 4), 15});
    if (columns <= 1) return output;
    std::vector<size_t> maxLineLength;
    for (size_t i = 0; i < columns; ++i) {
      size_t lineLength = 0;
      // Each column is as wide as its own widest cell, so a column of short entries stays narrow.
      for (size_t j = i; j < outputLength; j += columns) lineLength = std::max(lineLength, lengths[j]);
      maxLineLength.push_back(lineLength + separatorSpace);
    }
    std::vector<std::string> grouped;
    for (size_t i = 0; i < outputLength; i += columns) {
      const size_t max = std::min(i + columns, outputLength);
      std::string line;
      size_t j = i;
      for (; j < max - 1; ++j) {
        const std::string cell = output[j] + ", ";
        // The comparison comes first because the lengths are unsigned and a negative difference
        // would wrap to a huge padding.
        const size_t pad = maxLineLength[j - i] > lengths[j] + 2 ? maxLineLength[j - i] - lengths[j] - 2 : 0;
        // Numbers are padded on the left so that their digits line up, other entries on the right.
        line += allNumbers ? std::string(pad, ' ') + cell : cell + std::string(pad, ' ');
      }
      // The last cell of a row gets no comma, as Reduce puts one between rows, and text there is
      // not padded, which avoids trailing spaces.
      if (allNumbers) {
        const size_t width = maxLineLength[j - i] - separatorSpace;
        line += std::string(width > lengths[j] ? width - lengths[j] : 0, ' ') + output[j];
      } else {
        line += output[j];
      }
      grouped.push_back(line);
    }
    if (more) grouped.push_back(output.back());
    return grouped;
  }

  bool BelowBreakLength(const std::vector<std::string>& output, size_t start, const std::string& base) {
    // One extra place per entry allows for separators. For { a: 1, b: 2, c: 3 } start is 3 + 0 + 1
    // + 0 + 10 = 14, so total goes from 17 to 29 and the object fits in 80.
    size_t total = output.size() + start;
    // An early way out for long lists, before the width of a single entry is counted.
    if (total + output.size() > static_cast<size_t>(kBreakLength)) return false;
    for (const std::string& entry : output) {
      total += Width(entry);
      if (total > static_cast<size_t>(kBreakLength)) return false;
    }
    // A base with line breaks, such as an error's stack, forces the broken form for the properties
    // after it.
    return base.find('\n') == std::string::npos;
  }

  // node's reduceToSingleString: one line when short enough and few levels deep, else one entry a
  // line, indented.
  std::string Reduce(std::vector<std::string> output, const std::string& head, const std::string& open,
                     const std::string& close, bool arrayLike, bool more, bool allNumbers, int recurseTimes) {
    const size_t entries = output.size();
    if (entries == 0) return head + open + close;
    // Six entries or fewer are left as they are; from seven on columns are tried.
    if (arrayLike && entries > 6) output = GroupElements(output, more, allNumbers);
    // The first test limits nesting on one line: when four nested objects are all expanded, the
    // outermost sees 4 - 1 = 3 and breaks. The second fails once entries were grouped, since
    // joining the rows would undo the columns.
    if (currentDepth_ - recurseTimes < kCompact && entries == output.size()) {
      const size_t start = output.size() + indentation_ + open.size() + head.size() + 10;
      if (BelowBreakLength(output, start, head)) {
        std::string joined;
        for (size_t i = 0; i < output.size(); ++i) joined += (i ? ", " : "") + output[i];
        // An entry that already spans lines, such as a broken nested object, forces this one to
        // break as well.
        if (joined.find('\n') == std::string::npos) return head + open + " " + joined + " " + close;
      }
    }
    // Entries stand two spaces deeper than the closing brace, which matches the 2 added to
    // indentation_ while nested values are formatted.
    const std::string indentation = "\n" + std::string(static_cast<size_t>(indentation_), ' ');
    std::string text = head + open + indentation + "  ";
    for (size_t i = 0; i < output.size(); ++i) text += (i ? "," + indentation + "  " : "") + output[i];
    return text + indentation + close;
  }

  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
  // The deepest level still expanded, with the top value as level 0.
  int depth_;
  // %o: an array's length among its entries too.
  bool showHidden_;
  // Spaces in front of the value being formatted. Each place that adds 2 must take it off again,
  // or what follows drifts to the right.
  int indentation_ = 0;
  int currentDepth_ = 0;
  size_t produced_ = 0;
  // The chain of objects from the top value down to the current one, used as a stack.
  std::vector<v8::Local<v8::Object>> seen_;
  // Targets of circular references with their numbers, kept until the Inspector ends so that
  // numbers stay unique within one text.
  std::vector<std::pair<v8::Local<v8::Object>, int>> circular_;
  v8::Local<v8::Array> indices_;
};

std::string NumberText(v8::Isolate* isolate, double number) {
  if (number == 0 && std::signbit(number)) return "-0";
  return Utf8(isolate, v8::Number::New(isolate, number));
}

// parseInt and parseFloat of a text, as far as its start is a number.
double ParseInteger(const std::string& text) {
  // Reads leading digits and ignores the rest: "12px" gives 12, "0x1F" gives 31, and "abc" or a
  // bare "0x" gives NaN.
  const char* start = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  const char* digits = start + (*start == '-' || *start == '+');
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  // Summed as a double, so a long row of digits loses precision instead of overflowing.
  double value = 0;
  bool any = false;
  for (; *digits; ++digits) {
    int digit = std::isdigit(static_cast<unsigned char>(*digits)) ? *digits - '0'
                : base == 16 && std::isxdigit(static_cast<unsigned char>(*digits))
                    ? std::tolower(static_cast<unsigned char>(*digits)) - 'a' + 10
                    : -1;
    if (digit < 0) break;
    value = value * base + digit;
    any = true;
  }
  if (!any) return NAN;
  // Negating a double keeps the sign of zero, so "-0" gives -0 as parseInt does.
  return *start == '-' ? -value : value;
}

double ParseFloat(const std::string& text) {
  const char* start = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  const char* sign = start + (*start == '-' || *start == '+');
  // Just the start has to match, so "Infinityx" counts too, while "infinity" does not.
  if (std::strncmp(sign, "Infinity", 8) == 0) return *start == '-' ? -INFINITY : INFINITY;
  // strtod also reads hexadecimal, "inf" and "nan", which parseFloat does not.
  if (!std::isdigit(static_cast<unsigned char>(*sign)) && *sign != '.') return NAN;
  // The number ends before the x, so "0x10" is 0 here, where strtod would give 16.
  if (sign[0] == '0' && (sign[1] == 'x' || sign[1] == 'X')) return *start == '-' ? -0.0 : 0.0;
  char* end = nullptr;
  double value = std::strtod(start, &end);
  // A lone "." passes the test above, but strtod finds no number in it and leaves end at start.
  return end == start ? NAN : value;
}

// Whether an object's string form is a script's own (then %s uses it, else it is inspected): a
// toString of its own, or from a prototype whose constructor is not one of the engine's.
bool HasOwnToString(v8::Local<v8::Context> context, v8::Local<v8::Object> object) {
  static const char* const kBuiltIns[] = {"Object", "Array",   "Function", "Error",  "Date", "RegExp", "Number",
                                          "String", "Boolean", "Symbol",   "BigInt", "Map",  "Set",    "Promise"};
  v8::Isolate* isolate = context->GetIsolate();
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::String> toString = v8::String::NewFromUtf8Literal(isolate, "toString");
  v8::Local<v8::String> constructor = v8::String::NewFromUtf8Literal(isolate, "constructor");
  // A proxy is inspected instead, since looking for toString on it could run its traps.
  if (object->IsProxy()) return false;
  if (object->HasRealNamedProperty(context, toString).FromMaybe(false)) return true;
  v8::Local<v8::Value> current = object->GetPrototype();
  // The nearest prototype with a toString decides. For an instance of a script's class A that
  // defines one, the constructor is named "A" and the answer is true; a plain object arrives at
  // Object.prototype and gets false.
  for (int hops = 0; current->IsObject() && hops < kMaxProxyHops; ++hops) {
    v8::Local<v8::Object> level = current.As<v8::Object>();
    if (level->IsProxy()) return false;
    if (level->HasRealNamedProperty(context, toString).FromMaybe(false)) {
      v8::Local<v8::Value> descriptor, function;
      // The constructor is read from its descriptor so that a getter is not run. A prototype with
      // toString but no constructor function of its own counts as a script's.
      if (!level->GetOwnPropertyDescriptor(context, constructor).ToLocal(&descriptor) || !descriptor->IsObject() ||
          !descriptor.As<v8::Object>()
               ->Get(context, v8::String::NewFromUtf8Literal(isolate, "value"))
               .ToLocal(&function) ||
          !function->IsFunction())
        return true;
      const std::string name = Utf8(isolate, function.As<v8::Function>()->GetName());
      for (const char* builtIn : kBuiltIns)
        if (name == builtIn) return false;
      return true;
    }
    current = level->GetPrototype();
  }
  // No toString anywhere, as with Object.create(null). Converting such an object would throw, so
  // it has to be inspected.
  return false;
}

}  // namespace

// Strings come out quoted even at the top, so callers that want them bare convert them on their
// own.
std::string InspectValue(v8::Local<v8::Context> context, v8::Local<v8::Value> value, int depth) {
  Inspector inspector(context, depth);
  return inspector.Format(value, 0);
}

// Directives in a leading string each take the next value, and values left over follow, separated
// by spaces. On false the text is empty, because the built-up string is stored after the last
// directive.
bool FormatValues(v8::Local<v8::Context> context, const std::vector<v8::Local<v8::Value>>& values, std::string* text) {
  v8::Isolate* isolate = context->GetIsolate();
  text->clear();
  size_t next = 0;
  if (!values.empty() && values[0]->IsString()) {
    const std::string format = Utf8(isolate, values[0]);
    next = 1;
    std::string out;
    // Start of the part of format not yet copied. For "%s is %d" with 'a' and 5, the first
    // directive adds "a" and moves last to 2, and the second adds " is " and "5".
    size_t last = 0;
    // Stops one short of the end, so a lone '%' there stays plain text.
    for (size_t i = 0; i + 1 < format.size(); ++i) {
      if (format[i] != '%') continue;
      const char kind = format[i + 1];
      if (kind == '%') {
        // "%%" becomes one '%' and takes no value.
        out += format.substr(last, i - last) + "%";
        last = i + 2;
        ++i;
        continue;
      }
      // With no value left, or before an unknown letter, the directive stays in the text as
      // written. The test comes before next++, so no value is lost to it.
      if (next >= values.size() || !std::strchr("sdifjoOc", kind)) continue;
      v8::Local<v8::Value> value = values[next++];
      std::string piece;
      switch (kind) {
        case 's':
          if (value->IsNumber()) {
            piece = NumberText(isolate, value.As<v8::Number>()->Value());
          } else if (value->IsBigInt()) {
            piece = Utf8(isolate, value) + "n";
          } else if (value->IsSymbol()) {
            piece = InspectValue(context, value);
          } else if (value->IsFunction()) {
            v8::Local<v8::String> source;
            if (value.As<v8::Function>()->FunctionProtoToString(context).ToLocal(&source))
              piece = Utf8(isolate, source);
          } else if (value->IsObject() && !HasOwnToString(context, value.As<v8::Object>())) {
            piece = InspectValue(context, value, 0);
          } else {
            // Strings, booleans, null, undefined and objects with a script's toString arrive here.
            // That toString runs and may throw.
            v8::Local<v8::String> string;
            if (!value->ToString(context).ToLocal(&string)) return false;
            piece = Utf8(isolate, string);
          }
          break;
        case 'd':
        case 'i':
        case 'f': {
          if (value->IsBigInt() && kind != 'f') {
            piece = Utf8(isolate, value) + "n";
            break;
          }
          // Converting a symbol to a number or string throws, so it is answered before either is
          // tried.
          if (value->IsSymbol()) {
            piece = "NaN";
            break;
          }
          // %d converts the whole value while %i and %f read the start of its text: for "12px" %d
          // gives NaN and %i gives 12.
          if (kind == 'd') {
            v8::Local<v8::Number> number;
            if (!value->ToNumber(context).ToLocal(&number)) return false;
            piece = NumberText(isolate, number->Value());
          } else {
            v8::Local<v8::String> string;
            if (!value->ToString(context).ToLocal(&string)) return false;
            const std::string digits = Utf8(isolate, string);
            piece = NumberText(isolate, kind == 'i' ? ParseInteger(digits) : ParseFloat(digits));
          }
          break;
        }
        case 'j': {
          // The exception has to be looked at here, since a circular structure is shown as text
          // while other errors belong to the caller.
          v8::TryCatch tryCatch(isolate);
          v8::Local<v8::String> json;
          if (!v8::JSON::Stringify(context, value).ToLocal(&json)) {
            const std::string message = tryCatch.HasCaught() ? Utf8(isolate, tryCatch.Exception()) : std::string();
            if (message.find("circular") == std::string::npos) {
              // ReThrow hands the exception on when tryCatch is destroyed, so the function must
              // return without further V8 calls.
              tryCatch.ReThrow();
              return false;
            }
            piece = "[Circular]";
          } else {
            piece = Utf8(isolate, json);
          }
          break;
        }
        case 'o': {
          Inspector inspector(context, kFormatObjectDepth, true);
          piece = inspector.Format(value, 0);
          break;
        }
        case 'O':
          piece = InspectValue(context, value);
          break;
        // Takes its value and adds nothing, so CSS meant for a browser console does not show up in
        // the text.
        case 'c':
          break;
      }
      out += format.substr(last, i - last) + piece;
      last = i + 2;
      ++i;
    }
    out += format.substr(last);
    *text = out;
  }
  for (; next < values.size(); ++next) {
    // The second test keeps the space when the format string came out empty: "" and 1 give " 1".
    if (!text->empty() || next > 0) *text += ' ';
    *text += values[next]->IsString() ? Utf8(isolate, values[next]) : InspectValue(context, values[next]);
    // Values after the one that passed the limit are dropped; that one is still added whole.
    if (text->size() > kMaxTextBytes) break;
  }
  return true;
}

// Gives the name for a counter, timer or column. A missing label is "default", and a symbol is
// inspected because its string conversion would throw. False means a script's conversion threw,
// with text left as it was.
bool LabelText(v8::Local<v8::Context> context, v8::Local<v8::Value> label, std::string* text) {
  if (label.IsEmpty() || label->IsUndefined()) {
    *text = "default";
    return true;
  }
  if (label->IsSymbol()) {
    *text = InspectValue(context, label);
    return true;
  }
  v8::Local<v8::String> string;
  if (!label->ToString(context).ToLocal(&string)) return false;
  *text = Utf8(context->GetIsolate(), string);
  return true;
}

namespace {

// A table cell as node's console.table shows it: short, on one line.
std::string Cell(v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  // Depth 0 keeps objects inside a cell to "[Object]", and line breaks become spaces because a row
  // is one line high.
  std::string text = InspectValue(context, value, 0);
  std::string line;
  for (char c : text) line += c == '\n' ? ' ' : c;
  return line;
}

// Keeps columns in the order they are first met, without duplicates.
void AddColumn(std::vector<std::string>& columns, const std::string& name) {
  if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
}

}  // namespace

// Lays out the rows of an object or array in three steps: gather cells and column names, put them
// into a grid of equal rows, then measure and draw. False means data is no table or its keys could
// not be read; text is then untouched.
bool FormatTable(v8::Local<v8::Context> context, v8::Local<v8::Value> data, v8::Local<v8::Value> columnsWanted,
                 std::string* text) {
  if (!data->IsObject() || data->IsFunction()) return false;
  v8::Isolate* isolate = context->GetIsolate();
  // Holds what failing reads throw, so a bad row or field costs just its own cell and no exception
  // gets out.
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Object> table = data.As<v8::Object>();
  v8::Local<v8::Array> rowKeys;
  if (!table->GetOwnPropertyNames(context, v8::PropertyFilter::ONLY_ENUMERABLE, v8::KeyConversionMode::kConvertToString)
           .ToLocal(&rowKeys))
    return false;
  const uint32_t rowCount = std::min<uint32_t>(rowKeys->Length(), kMaxEntries * 10);
  std::vector<std::string> columns;
  bool explicitColumns = false;
  if (!columnsWanted.IsEmpty() && columnsWanted->IsArray()) {
    explicitColumns = true;
    v8::Local<v8::Array> wanted = columnsWanted.As<v8::Array>();
    for (uint32_t i = 0; i < std::min<uint32_t>(wanted->Length(), kMaxEntries); ++i) {
      v8::Local<v8::Value> name;
      std::string label;
      if (wanted->Get(context, i).ToLocal(&name) && LabelText(context, name, &label)) AddColumn(columns, label);
    }
  }
  struct Row {
    std::string index;
    std::vector<std::pair<std::string, std::string>> cells;
    std::string value;
    bool hasValue = false;
  };
  std::vector<Row> rows;
  bool anyValue = false;
  for (uint32_t r = 0; r < rowCount; ++r) {
    v8::Local<v8::Value> key, row;
    if (!rowKeys->Get(context, r).ToLocal(&key)) continue;
    Row entry;
    entry.index = Utf8(isolate, key);
    v8::Local<v8::Value> descriptor;
    // The descriptor of an accessor has no value field, so a row behind a getter shows as
    // undefined and the getter is not called.
    if (!table->GetOwnPropertyDescriptor(context, key.As<v8::Name>()).ToLocal(&descriptor) || !descriptor->IsObject() ||
        !descriptor.As<v8::Object>()->Get(context, v8::String::NewFromUtf8Literal(isolate, "value")).ToLocal(&row))
      row = v8::Undefined(isolate);
    // An object fills one cell per field. Primitives and functions have no fields to spread and go
    // to the "Values" column instead.
    if (row->IsObject() && !row->IsFunction()) {
      v8::Local<v8::Object> fields = row.As<v8::Object>();
      v8::Local<v8::Array> names;
      if (fields
              ->GetOwnPropertyNames(context, v8::PropertyFilter::ONLY_ENUMERABLE,
                                    v8::KeyConversionMode::kConvertToString)
              .ToLocal(&names)) {
        for (uint32_t c = 0; c < std::min<uint32_t>(names->Length(), kMaxEntries); ++c) {
          v8::Local<v8::Value> name, fieldDescriptor, value;
          if (!names->Get(context, c).ToLocal(&name)) continue;
          const std::string column = Utf8(isolate, name);
          // A given column list is fixed, and fields outside it are skipped; without one, columns
          // grow with the fields met.
          if (explicitColumns && std::find(columns.begin(), columns.end(), column) == columns.end()) continue;
          if (!explicitColumns) AddColumn(columns, column);
          if (fields->GetOwnPropertyDescriptor(context, name.As<v8::Name>()).ToLocal(&fieldDescriptor) &&
              fieldDescriptor->IsObject() &&
              fieldDescriptor.As<v8::Object>()
                  ->Get(context, v8::String::NewFromUtf8Literal(isolate, "value"))
                  .ToLocal(&value))
            entry.cells.emplace_back(column, Cell(context, value));
        }
      }
    } else {
      entry.hasValue = anyValue = true;
      entry.value = Cell(context, row);
    }
    rows.push_back(entry);
  }
  std::vector<std::string> header{"(index)"};
  header.insert(header.end(), columns.begin(), columns.end());
  if (anyValue) header.push_back("Values");
  std::vector<std::vector<std::string>> grid;
  for (const Row& row : rows) {
    // Fields a row lacks become empty cells. Each line must have as many cells as the header,
    // since widths is indexed by cell position below.
    std::vector<std::string> line{row.index};
    for (const std::string& column : columns) {
      std::string cell;
      for (const auto& entry : row.cells)
        if (entry.first == column) cell = entry.second;
      line.push_back(cell);
    }
    if (anyValue) line.push_back(row.hasValue ? row.value : "");
    grid.push_back(line);
  }
  std::vector<size_t> widths;
  // The 2 is for a space on either side of the text. It also keeps the padding in render from
  // going below zero, which would wrap.
  for (const std::string& name : header) widths.push_back(Width(name) + 2);
  for (const auto& line : grid)
    for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], Width(line[c]) + 2);
  auto rule = [&](const char* left, const char* middle, const char* right) {
    std::string out = left;
    for (size_t c = 0; c < widths.size(); ++c) {
      // The line character takes several bytes in UTF-8, so it is repeated once per column of
      // width rather than by string length.
      for (size_t i = 0; i < widths[c]; ++i) out += "─";
      out += c + 1 < widths.size() ? middle : right;
    }
    return out;
  };
  auto render = [&](const std::vector<std::string>& line) {
    std::string out = "│";
    for (size_t c = 0; c < line.size(); ++c)
      out += " " + line[c] + std::string(widths[c] - Width(line[c]) - 1, ' ') + "│";
    return out;
  };
  std::string out = rule("┌", "┬", "┐") + "\n" + render(header) + "\n" + rule("├", "┼", "┤") + "\n";
  for (const auto& line : grid) out += render(line) + "\n";
  // The bottom rule has no line break after it; ending the line is left to the caller.
  out += rule("└", "┴", "┘");
  *text = out;
  return true;
}

}  // namespace ES
