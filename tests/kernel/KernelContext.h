/*
 * Gives a kernel test a fresh context with its type manager and a set of primitive aliases, and
 * short ways to declare a class or a namespace. SetUp creates the context, fetches the manager and
 * then adds the aliases, so a derived fixture calls it before declaring types of its own. TearDown
 * deletes the context after the test body has ended, when the locals of the test are already gone.
 */
#pragma once

#include <gtest/gtest.h>

#include "Quarn/Quarn.h"

namespace EST {

// The C names of primitives as a host registers them; the blanks are part of the texts.
struct AliasRow {
  const char* alias;
  // May itself be an alias: HRESULT names "long" here, and that leads on to the int32 of
  // resolvedType.
  const char* typeName;
  const char* resolvedType;  // the complete name GetType gives for the alias
};
inline const AliasRow kPrimitiveAliases[] = {
    {"signed char", "int8", "int8"},
    {"unsigned char", "uint8", "uint8"},
    {"short", "int16", "int16"},
    {"short int", "int16", "int16"},
    {"signed short ", "int16", "int16"},
    {"signed short int", "int16", "int16"},
    {"unsigned short ", "uint16", "uint16"},
    {"unsigned short int", "uint16", "uint16"},
    {"int", "int32", "int32"},
    {"signed int", "int32", "int32"},
    {"signed", "int32", "int32"},
    {"unsigned int", "uint32", "uint32"},
    {"unsigned", "uint32", "uint32"},
    {"long", "int32", "int32"},
    {"long int", "int32", "int32"},
    {"signed long", "int32", "int32"},
    {"signed long int", "int32", "int32"},
    {"unsigned long", "uint32", "uint32"},
    {"unsigned long int", "uint32", "uint32"},
    {"long long", "int64", "int64"},
    {"long long int", "int64", "int64"},
    {"signed long long", "int64", "int64"},
    {"signed long long int", "int64", "int64"},
    {"unsigned long long", "uint64", "uint64"},
    {"unsigned long long int", "uint64", "uint64"},
    {"MOXBoolean", "bool", "bool"},
    {"long", "int32", "int32"},
    {"short", "int16", "int16"},
    {"ptrdiff", "int64", "int64"},
    {"HRESULT", "long", "int32"},
};

// A kernel context of its own per test, with the primitive aliases registered.
class KernelContext : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Context = Quarn::qnContext::CreateContext("KernelTest", true);
    ASSERT_NE(m_Context, Quarn::qnContext::kInvalid);
    m_Types = Quarn::qnTypeManager::Instance(m_Context);
    ASSERT_NE(m_Types, nullptr);
    for (const AliasRow& row : kPrimitiveAliases) m_Types->AddNameAlias(row.alias, row.typeName);
  }
  void TearDown() override { Quarn::qnContext::DeleteContext(m_Context); }

  // With no owner given, the class lands in the namespace open at the time, so "Point" declared
  // inside Geo and Sub becomes Geo::Sub::Point. Gives null when BeginClass refuses the name or
  // parent; EndClass is skipped then, because nothing was opened and it could close an enclosing
  // class instead.
  Quarn::qnClassType* DeclareClass(const char* iName, Quarn::qnType* iParent = nullptr, Quarn::qnType* iOwner = nullptr,
                                   size_t iSize = 16) {
    Quarn::qnClassType* type = m_Types->BeginClass(iName, iParent, iSize, iOwner, nullptr, 0);
    if (!type) return nullptr;
    m_Types->EndClass();
    return m_Types->CompleteType(type) ? type : nullptr;
  }
  // For a namespace that exists already, BeginNamespace re-opens it, so the same object comes
  // back.
  Quarn::qnNamespaceType* DeclareNamespace(const char* iName) {
    Quarn::qnNamespaceType* type = m_Types->BeginNamespace(iName);
    m_Types->EndNamespace();
    return type;
  }

  unsigned int m_Context = Quarn::qnContext::kInvalid;
  Quarn::qnTypeManager* m_Types = nullptr;
};

}  // namespace EST
