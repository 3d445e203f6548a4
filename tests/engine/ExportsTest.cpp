// libES exports its public interface and the platform's, not its internal helpers: every name
// of namespace ES in the library's dynamic symbol table is declared in a public header, and every
// public polymorphic class has its type information exported (a host's dynamic_cast, typeid and
// sanitizer's vptr checks need it).
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "ESTestSupport.h"

namespace EST {
namespace {

std::string PublicHeaders() {
  std::string text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ES_SOURCE_DIR) + "/include/ES"))
    if (entry.is_regular_file()) text += ReadBytes(entry.path().string());
  return text;
}

// The dynamic symbols the library defines, demangled, one a line.
std::vector<std::string> DefinedSymbols() {
  std::vector<std::string> symbols;
  std::string command = "nm -D --defined-only -C '" + std::string(ES_BINARY_DIR) + "/src/libES.so'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return symbols;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.size() > 19) symbols.push_back(text.substr(19));
  }
  pclose(pipe);
  return symbols;
}

// The classes of the public headers that have virtual functions, themselves or through a base
// class of namespace ES, as written after "ES::". Classes derived from V8's own are left out:
// V8 is built without type information, so theirs can not be made.
std::set<std::string> PublicPolymorphicClasses() {
  static const std::regex kClass(
      R"(class ES_EXPORT ([A-Za-z_][A-Za-z0-9_:]*)\s*(?::\s*public\s+([A-Za-z0-9_:<>]+)\s*)?\{)");
  std::map<std::string, std::string> bases;
  std::set<std::string> virtuals;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ES_SOURCE_DIR) + "/include/ES")) {
    if (!entry.is_regular_file()) continue;
    const std::string text = ReadBytes(entry.path().string());
    for (auto match = std::sregex_iterator(text.begin(), text.end(), kClass); match != std::sregex_iterator();
         ++match) {
      const size_t at = match->position(0);
      const size_t lineStart = text.rfind('\n', at) + 1;
      const size_t lineEnd = text.find('\n', at);
      const std::string line = text.substr(lineStart, lineEnd - lineStart);
      // Comments and macro bodies (the typed arrays, whose base is checked) are no declarations.
      if (line.find("//") != std::string::npos || line.back() == '\\') continue;
      const std::string name = (*match)[1];
      std::string base = (*match)[2];
      if (base.rfind("ES::", 0) == 0) base = base.substr(4);
      bases[name] = base;
      int depth = 0;
      size_t end = at + match->length(0) - 1;
      for (; end < text.size(); ++end) {
        if (text[end] == '{') ++depth;
        if (text[end] == '}' && --depth == 0) break;
      }
      if (text.substr(at, end - at).find("virtual ") != std::string::npos) virtuals.insert(name);
    }
  }
  std::set<std::string> polymorphic;
  for (const auto& entry : bases) {
    bool foreign = false, isPolymorphic = false;
    for (std::string name = entry.first; !name.empty(); name = bases.count(name) ? bases[name] : std::string()) {
      if (name.find("::") != std::string::npos && !bases.count(name)) foreign = true;
      if (virtuals.count(name)) isPolymorphic = true;
    }
    if (isPolymorphic && !foreign) polymorphic.insert(entry.first);
  }
  return polymorphic;
}

// The first name after "ES::" of every dynamic symbol the library defines.
std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  static const std::regex kName(R"((?:^|[^A-Za-z0-9_:])ES::([A-Za-z_][A-Za-z0-9_]*))");
  for (std::string symbol : DefinedSymbols()) {
    // Only what is defined in namespace ES itself: "ES::Name..." after the type letter and the
    // optional "vtable for " and the like.
    std::smatch match;
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "guard variable for "})
      if (symbol.rfind(prefix, 0) == 0) symbol = symbol.substr(std::string(prefix).size());
    if (symbol.rfind("ES::", 0) == 0 && std::regex_search(symbol, match, kName)) names.insert(match[1]);
  }
  return names;
}

TEST(Exports, OnlyPublicNamesOfNamespaceESAreExported) {
  std::set<std::string> exported = ExportedNames();
  ASSERT_FALSE(exported.empty()) << "nm found no symbols";
  EXPECT_TRUE(exported.count("Value") && exported.count("World") && exported.count("Universe"));
  std::string headers = PublicHeaders();
  for (const std::string& name : exported)
    EXPECT_TRUE(std::regex_search(headers, std::regex("\\b" + name + "\\b"))) << "ES::" << name << " is internal";
}

TEST(Exports, TypeInformationOfEveryPublicPolymorphicClass) {
  // Names as the headers write them: classes of namespace ES without it, the shell's driver in the
  // global namespace, and a class template by its name (each instance has its own).
  std::set<std::string> typeInformation;
  for (const std::string& symbol : DefinedSymbols()) {
    if (symbol.rfind("typeinfo for ", 0) != 0) continue;
    std::string name = symbol.substr(13);
    if (name.rfind("ES::", 0) == 0) name = name.substr(4);
    typeInformation.insert(name.substr(0, name.find('<')));
  }
  std::set<std::string> classes = PublicPolymorphicClasses();
  EXPECT_TRUE(classes.count("Universe") && classes.count("V8Universe") && classes.count("Value") &&
              classes.count("RemoteDebugger"))
      << "the headers' classes were not found";
  for (const std::string& name : classes) EXPECT_TRUE(typeInformation.count(name)) << "typeinfo for ES::" << name;
}

TEST(Exports, AHostCastsAUniverseToItsImplementation) {
  UseDefaultInstallPath();
  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ASSERT_NE(universe, nullptr);
  ES::V8Universe* implementation = dynamic_cast<ES::V8Universe*>(universe);
  ASSERT_NE(implementation, nullptr);
  EXPECT_NE(implementation->GetIsolate(), nullptr);
  EXPECT_EQ(typeid(*universe), typeid(ES::V8Universe));
  EXPECT_TRUE(factory.Delete(universe));
}

}  // namespace
}  // namespace EST
