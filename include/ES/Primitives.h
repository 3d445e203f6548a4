// Strings, numbers, integers, booleans and symbols, and the two primitive-like objects, dates
// and regular expressions.
#pragma once

#include "ES/ESExport.h"
#include "ES/Object.h"

namespace v8 {
class String;
class Number;
class Integer;
class Boolean;
class Symbol;
class Date;
class RegExp;
}  // namespace v8

namespace ES {

// The reading operations answer "", 0, 0.0, false or kNone for an unvalued handle without
// entering the engine; New with a null world gives an unvalued handle without world.
class ES_EXPORT String : public ES::Value {
 public:
  typedef CopyablePersistent<v8::String> StringHolder;

  String(World* world = nullptr, StringHolder* handle = nullptr);
  String(const String& other) : ES::Value(other) {}
  String& operator=(const String& other) {
    ES::Value::operator=(other);
    return *this;
  }

  // The text up to its first NUL (a normal, not internalized, string).
  static String New(World* world, const MOXUnicodeString& text);
  static String* NewPtr(World* world, const MOXUnicodeString& text);
  // Converting: the script ToString. A symbol cannot be converted: unvalued, naming the world.
  static String Cast(const ES::Value& value);

  // Whatever is held, through the script ToString.
  MOXUnicodeString Value() const;
};

class ES_EXPORT Number : public ES::Value {
 public:
  typedef CopyablePersistent<v8::Number> NumberHolder;

  Number(World* world = nullptr, NumberHolder* handle = nullptr);
  Number(const Number& other) : ES::Value(other) {}
  Number& operator=(const Number& other) {
    ES::Value::operator=(other);
    return *this;
  }

  static Number New(World* world, double value);
  static Number* NewPtr(World* world, double value);
  // Converting: the script ToNumber ("abc" gives NaN, a symbol an unvalued handle).
  static Number Cast(const ES::Value& value);

  double Value() const;
  bool IsNotANumber() const;
};

class ES_EXPORT Integer : public Number {
 public:
  typedef CopyablePersistent<v8::Integer> IntegerHolder;

  Integer(World* world = nullptr, IntegerHolder* handle = nullptr);
  // As New(world, value).
  Integer(World* world, unsigned int value);
  Integer(const Integer& other) : Number(other) {}
  Integer& operator=(const Integer& other) {
    ES::Value::operator=(other);
    return *this;
  }

  static Integer New(World* world, int value);
  static Integer* NewPtr(World* world, int value);
  static Integer New(World* world, unsigned int value);
  static Integer* NewPtr(World* world, unsigned int value);
  // Converting: the script ToInteger (truncation toward zero, NaN to 0).
  static Integer Cast(const ES::Value& value);

  // The script ToInt32 (modulo 2^32) and ToUint32.
  int Value() const;
  unsigned int UnsignedValue() const;
};

class ES_EXPORT Boolean : public ES::Value {
 public:
  typedef CopyablePersistent<v8::Boolean> BooleanHolder;

  Boolean(World* world = nullptr, BooleanHolder* handle = nullptr);
  Boolean(const Boolean& other) : ES::Value(other) {}
  Boolean& operator=(const Boolean& other) {
    ES::Value::operator=(other);
    return *this;
  }

  static Boolean New(World* world, bool value);
  static Boolean* NewPtr(World* world, bool value);
  // Converting: the script ToBoolean (truthiness).
  static Boolean Cast(const ES::Value& value);

  bool Value() const;
};

class ES_EXPORT Symbol : public ES::Value {
 public:
  typedef CopyablePersistent<v8::Symbol> SymbolHolder;

  Symbol(World* world = nullptr, SymbolHolder* handle = nullptr);
  Symbol(const Symbol& other) : ES::Value(other) {}
  Symbol& operator=(const Symbol& other) {
    ES::Value::operator=(other);
    return *this;
  }

  // A new unique symbol; an unvalued (or foreign) description gives one without description.
  static Symbol New(World* world, const MOXUnicodeString& description);
  static Symbol* NewPtr(World* world, const MOXUnicodeString& description);
  static Symbol New(World* world, const String& description);
  static Symbol* NewPtr(World* world, const String& description);
  // The symbol registered under key in the engine's API registry: the same symbol for the same
  // key text every time. An unvalued key gives an unvalued result.
  static Symbol For(World* world, const String& key);
  static Symbol GetIterator(World* world);
  static Symbol GetToStringTag(World* world);
  static Symbol GetUnscopables(World* world);
  static Symbol GetIsConcatSpreadable(World* world);
  // Checking: the same symbol; otherwise unvalued, naming the value's world.
  static Symbol Cast(const ES::Value& value);

  // The description: a string, or undefined.
  ES::Value Name() const;
};

class ES_EXPORT Date : public Object {
 public:
  typedef CopyablePersistent<v8::Date> DateHolder;

  Date(World* world = nullptr, DateHolder* handle = nullptr);
  Date(const Date& other) : Object(other) {}
  Date& operator=(const Date& other) {
    ES::Value::operator=(other);
    return *this;
  }

  // time in milliseconds since 1970-01-01 UTC; NaN gives an invalid date.
  static Date New(World* world, double time);
  static Date* NewPtr(World* world, double time);
  // Checking: the same date; otherwise unvalued, naming the value's world.
  static Date Cast(const ES::Value& value);

  // NaN for an invalid date.
  double NumberValue() const;
};

class ES_EXPORT RegExp : public Object {
 public:
  typedef CopyablePersistent<v8::RegExp> RegExpHolder;

  // Passed unchanged to and from the engine's flags.
  enum Flags { kNone = 0, kGlobal = 1, kIgnoreCase = 2, kMultiline = 4, kSticky = 8, kUnicode = 16 };

  RegExp(World* world = nullptr, RegExpHolder* handle = nullptr);
  RegExp(const RegExp& other) : Object(other) {}
  RegExp& operator=(const RegExp& other) {
    ES::Value::operator=(other);
    return *this;
  }

  // The pattern reaches the engine as UTF-8; an invalid pattern gives an unvalued handle naming
  // the world.
  static RegExp New(World* world, const MOXUnicodeString& pattern, Flags flags);
  static RegExp* NewPtr(World* world, const MOXUnicodeString& pattern, Flags flags);
  // Checking: the same regular expression; otherwise unvalued, naming the value's world.
  static RegExp Cast(const ES::Value& value);

  Flags GetFlags() const;
  MOXUnicodeString GetSource() const;
};

inline RegExp::Flags operator|(RegExp::Flags a, RegExp::Flags b) {
  return static_cast<RegExp::Flags>(static_cast<int>(a) | static_cast<int>(b));
}

}  // namespace ES
