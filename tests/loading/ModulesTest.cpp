// ES modules through the host API: the fixture graphs (chain, diamond, cycle, dynamic import,
// top-level await, evaluation error, missing export, missing file, syntax error, native
// namespace), the resolution rules, one module per file, and the handle's rules.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DeclarationsTest.h"
#include "ES/Module.h"
#include "Files.h"

namespace EST {
namespace {

const std::string kModules = std::string(ES_TEST_FIXTURES) + "/loading/modules";

// Puts the scheme in front and encodes nothing: the path must be absolute and already escaped, as
// in /c%20d/five.mjs.
std::string FileURL(const std::string& path) { return "file://" + path; }

class ModulesTest : public DeclarationsTest {
 protected:
  // Loads, instantiates and evaluates the module of specifier; the test fails on an error.
  ES::Module Evaluated(const std::string& specifier) {
    ES::Exception exception;
    ES::Module module = world->LoadModule(specifier.c_str(), &exception);
    EXPECT_TRUE(module.IsValued()) << Text(exception.Get());
    // There is no separate Instantiate call: Evaluate links the module itself.
    ES::Promise evaluation = module.Evaluate(&exception);
    EXPECT_TRUE(evaluation.IsValued()) << Text(exception.Get());
    // The state is read without running microtasks here, so a graph that awaits must have settled
    // by the time Evaluate returns.
    EXPECT_EQ(evaluation.State(), ES::Promise::kFulfilled) << Text(exception.Get());
    return module;
  }
  // Values are compared as strings, so a numeric export of 4 is expected as "4".
  std::string Export(ES::Module module, const char* name) { return Text(module.GetNamespace().Get(name).ToString()); }
};

TEST_F(ModulesTest, AChainEvaluatesInnermostFirstAcrossFolders) {
  ES::Module main = Evaluated(kModules + "/chain/main.mjs");
  EXPECT_EQ(main.GetStatus(), ES::Module::kEvaluated);
  EXPECT_EQ(Text(main.GetName()), FileURL(kModules + "/chain/main.mjs"));
  EXPECT_EQ(Export(main, "default"), "4");
  // An imported module finishes before its importer, so the far end of the chain, d, comes first
  // and the entry module last.
  EXPECT_EQ(Export(main, "order"), "d,c,b,main");
  ExpectNothingLogged();
}

TEST_F(ModulesTest, ADiamondEvaluatesItsSharedModuleOnce) {
  ES::Module main = Evaluated(kModules + "/diamond/main.mjs");
  EXPECT_EQ(Export(main, "same"), "true");
  // The counter is a global of the world, so a second run of the shared module would show as 2
  // whichever module caused it.
  EXPECT_EQ(EvalText("sharedRuns"), "1");
  // Loaded again, under another spelling of its path, it is the same module, not run again.
  ES::Module shared = Evaluated(kModules + "/diamond/sub/../shared.mjs");
  EXPECT_EQ(EvalText("sharedRuns"), "1");
  // The file URL is a third spelling. The module is identified by the file it resolves to, not by
  // the specifier text.
  Evaluated("file://" + kModules + "/diamond/shared.mjs");
  EXPECT_EQ(EvalText("sharedRuns"), "1");
}

TEST_F(ModulesTest, ACycleLinksAsTheLanguageSays) {
  ES::Module a = Evaluated(kModules + "/cycle/a.mjs");
  // In a cycle the module that was entered first finishes last: a is loaded here, so b has run
  // before a's own body.
  EXPECT_EQ(Export(a, "joined"), "ba");
  EXPECT_EQ(Export(a, "default"), "2");
}

TEST_F(ModulesTest, DynamicImportResolvesFromTheImportingModule) {
  ES::Module main = Evaluated(kModules + "/dynamic/main.mjs");
  EXPECT_EQ(Export(main, "default"), "42");
  EXPECT_EQ(Export(main, "same"), "true");
  // The specifier is taken relative to the importing file, not to the current folder or
  // require.paths.
  EXPECT_EQ(Export(main, "url"), FileURL(kModules + "/dynamic/lib/value.mjs"));
}

TEST_F(ModulesTest, DynamicImportWorksFromClassicScriptsByTheirName) {
  ES::Exception exception;
  const std::string path = kModules + "/dynamic/classic.js";
  // The name given to Compile is more than a label: it is the base from which the script's
  // relative imports resolve.
  ES::Script script = world->Compile(path.c_str(), ReadBytes(path).c_str(), &exception);
  ASSERT_TRUE(script.IsValued()) << Text(exception.Get());
  ASSERT_TRUE(script.Run(&exception).IsValued()) << Text(exception.Get());
  // The import settles in a microtask, so the global it sets can be read only after this
  // checkpoint.
  world->RunMicrotasks();
  EXPECT_EQ(EvalText("imported"), "21");

  // A classic script without a name imports from the current folder.
  const std::string current = std::filesystem::current_path().string();
  ASSERT_EQ(chdir((kModules + "/dynamic").c_str()), 0);
  Valued("import('./lib/value.mjs').then((m) => { globalThis.fromEvaluate = m.url; })");
  world->RunMicrotasks();
  EXPECT_EQ(EvalText("fromEvaluate"), FileURL(kModules + "/dynamic/lib/value.mjs"));
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  ASSERT_EQ(chdir(current.c_str()), 0);
}

TEST_F(ModulesTest, DynamicImportOfAMissingFileRejectsWithTheCallSite) {
  ES::Exception exception;
  const std::string path = kModules + "/dynamic/missing.js";
  ASSERT_TRUE(world->Compile(path.c_str(), ReadBytes(path).c_str(), &exception).Run(&exception).IsValued());
  world->RunMicrotasks();
  // The message ends with line and column of the import call, here the start of the second line.
  // The path has no file scheme because the script was compiled under its plain path.
  EXPECT_EQ(EvalText("failure"), "Cannot find module './lib/absent.mjs' imported from " + path + ":2:1");
}

TEST_F(ModulesTest, AZeroByteInASpecifierNamesNoFile) {
  ScratchFolder folder;
  // A file named x exists on purpose: were the specifier cut off at its zero byte, ./x would be
  // found and the result would be 'loaded'.
  folder.Write("x", "export default 1;");
  ES::Exception exception;
  ES::Module module = world->CompileModule(
      (folder.Path() + "/main.mjs").c_str(),
      "export const result = await import('./x\\0.mjs').then(() => 'loaded', (e) => e.message);", &exception);
  ASSERT_EQ(module.Evaluate(&exception).State(), ES::Promise::kFulfilled) << Text(exception.Get());
  // The zero byte is spelled as a backslash and a 0 in the message. Column 23 is where await
  // starts, after the 22 characters of "export const result = ".
  EXPECT_EQ(Export(module, "result"),
            "Cannot find module './x\\0.mjs' imported from " + folder.Path() + "/main.mjs:1:23");
}

TEST_F(ModulesTest, TopLevelAwaitSettlesTheEvaluation) {
  ES::Exception exception;
  ES::Module main = world->LoadModule((kModules + "/tla/main.mjs").c_str(), &exception);
  ES::Promise evaluation = main.Evaluate(&exception);
  ASSERT_TRUE(evaluation.IsValued());
  EXPECT_EQ(evaluation.State(), ES::Promise::kFulfilled);
  EXPECT_EQ(Export(main, "default"), "7");
  // A host's own module may await what only a later microtask checkpoint settles.
  ES::Module waiting = world->CompileModule("waiting.mjs", "export const v = await globalThis.gate;", &exception);
  // Compiling runs nothing, so the gate may be created after the module is compiled, but it must
  // exist before Evaluate reaches the await.
  Valued("globalThis.gate = new Promise((resolve) => { globalThis.open = resolve; })");
  evaluation = waiting.Evaluate(&exception);
  EXPECT_EQ(evaluation.State(), ES::Promise::kPending);
  // The status already says evaluated while the module is suspended at its await; only the promise
  // tells whether it has finished.
  EXPECT_EQ(waiting.GetStatus(), ES::Module::kEvaluated);
  Valued("open(8)");
  world->RunMicrotasks();
  // The promise handle follows the evaluation: the same handle that was pending now reads
  // fulfilled, without a second Evaluate.
  EXPECT_EQ(evaluation.State(), ES::Promise::kFulfilled);
  EXPECT_EQ(Export(waiting, "v"), "8");
}

TEST_F(ModulesTest, AnEvaluationErrorRejectsAndStaysWithTheModule) {
  ES::Exception exception;
  ES::Module main = world->LoadModule((kModules + "/evalerror/main.mjs").c_str(), &exception);
  ES::Promise evaluation = main.Evaluate(&exception);
  // A module that throws still gives a valued promise, a rejected one. An unvalued promise means
  // that no evaluation took place, as for a graph that can not be linked.
  ASSERT_TRUE(evaluation.IsValued());
  EXPECT_EQ(evaluation.State(), ES::Promise::kRejected);
  EXPECT_EQ(main.GetStatus(), ES::Module::kErrored);
  ASSERT_TRUE(exception.IsValued());
  EXPECT_EQ(Text(exception.Get()), "Uncaught Error: thrown while evaluating");
  // The place is that of the module that threw, although main was the one evaluated.
  EXPECT_EQ(Text(exception.GetScriptKey()), FileURL(kModules + "/evalerror/thrower.mjs"));
  EXPECT_EQ(exception.GetLineNumber(), 2);
  EXPECT_EQ(Text(main.GetExceptionValue().ToString()), "Error: thrown while evaluating");
  // The module keeps its error: this copy comes from the handle, not from the exception passed to
  // Evaluate, and carries line and call stack as well.
  ES::Exception kept = main.GetException();
  EXPECT_EQ(kept.GetLineNumber(), 2);
  ASSERT_FALSE(kept.GetExceptionCallStack().empty());
  EXPECT_EQ(Text(kept.GetExceptionCallStack()[0]->SourceName()), FileURL(kModules + "/evalerror/thrower.mjs"));
  // Evaluated again, it fails again with the same error and runs nothing.
  ES::Exception again;
  EXPECT_EQ(main.Evaluate(&again).State(), ES::Promise::kRejected);
  EXPECT_EQ(Text(again.Get()), "Uncaught Error: thrown while evaluating");
}

// A graph that can not be linked: what the host learns, and where it points.
struct LinkFailure {
  // Appended to kModules, so it starts with a slash.
  const char* main;
  // MAIN stands for the file URL of the main module, which depends on where the fixtures lie.
  const char* message;
  const char* scriptKey;  // relative to the fixtures; empty when the error has no script
  // Checked only when scriptKey is not empty.
  int line;
};

class ModuleLinkFailures : public ModulesTest, public ::testing::WithParamInterface<LinkFailure> {};

TEST_P(ModuleLinkFailures, NameTheModuleAndThePlace) {
  const LinkFailure& row = GetParam();
  ES::Exception exception;
  // Loading succeeds even though an import is missing or broken: such errors surface only when
  // Instantiate links the graph.
  ES::Module main = world->LoadModule((kModules + row.main).c_str(), &exception);
  ASSERT_TRUE(main.IsValued()) << Text(exception.Get());
  EXPECT_FALSE(main.Instantiate(&exception));
  ASSERT_TRUE(exception.IsValued());
  std::string message = row.message;
  const size_t at = message.find("MAIN");
  // Swaps the four letters of MAIN for the URL, so "imported from MAIN:2:19" keeps its line and
  // column after it.
  if (at != std::string::npos) message.replace(at, 4, FileURL(kModules + row.main));
  EXPECT_EQ(Text(exception.Get()), message);
  if (*row.scriptKey) {
    EXPECT_EQ(Text(exception.GetScriptKey()), FileURL(kModules + row.scriptKey));
    EXPECT_EQ(exception.GetLineNumber(), row.line);
  }
  // A failed link leaves the module where it was before, so it has neither a namespace nor an
  // evaluation to offer.
  EXPECT_EQ(main.GetStatus(), ES::Module::kUninstantiated);
  EXPECT_FALSE(main.GetNamespace().IsValued());
  EXPECT_FALSE(main.Evaluate().IsValued());
}

// A missing file has its place in the message and no script key. A missing export points at the
// importer, and a syntax error at the broken dependency, not at main.
INSTANTIATE_TEST_SUITE_P(
    Graphs, ModuleLinkFailures,
    ::testing::Values(
        LinkFailure{"/missingfile/main.mjs",
                    "Uncaught Error: Cannot find module './absent.mjs' imported from MAIN:2:19", "", 0},
        LinkFailure{"/missingexport/main.mjs",
                    "Uncaught SyntaxError: The requested module './lib.mjs' does not provide an export named 'absent'",
                    "/missingexport/main.mjs", 1},
        LinkFailure{"/syntaxerror/main.mjs", "Uncaught SyntaxError: Unexpected token '='", "/syntaxerror/broken.mjs",
                    3}));

TEST_F(ModulesTest, CompileAndLoadFailuresAreUnvaluedModules) {
  ES::Exception exception;
  ES::Module broken = world->CompileModule("broken.mjs", "export const = 1;", &exception);
  EXPECT_FALSE(broken.IsValued());
  // The handle keeps the name it was given even though it holds no module.
  EXPECT_EQ(Text(broken.GetName()), "broken.mjs");
  EXPECT_EQ(Text(exception.Get()), "Uncaught SyntaxError: Unexpected token '='");
  EXPECT_EQ(Text(exception.GetScriptKey()), "broken.mjs");

  // One specifier of each kind: relative, absolute, file URL, bare path, bare name that could be a
  // namespace, URL with a host, and empty.
  const char* missing[] = {"./absent.mjs",
                           "/nowhere/absent.mjs",
                           "file:///nowhere/absent.mjs",
                           "nowhere/absent.mjs",
                           "NoSuchNamespace",
                           "file://host/absent.mjs",
                           ""};
  for (const char* specifier : missing) {
    ES::Module module = world->LoadModule(specifier, &exception);
    EXPECT_FALSE(module.IsValued()) << specifier;
    // The request comes from the host, so the message has no "imported from" part. The one
    // exception object is reused, and each failure must replace the error before it.
    EXPECT_EQ(Text(exception.Get()), std::string("Uncaught Error: Cannot find module '") + specifier + "'");
  }
}

TEST_F(ModulesTest, SpecifiersResolveByTheirKind) {
  ScratchFolder folder;
  folder.Write("a/one.mjs", "export { two } from '../b/two.mjs'; export const meta = import.meta.url;");
  folder.Write("b/two.mjs", "export const two = 2;");
  folder.Write("b/three.mjs", "export { two } from '" + folder.Path() + "/b/two.mjs';");
  folder.Write("b/four.mjs", "export { two } from 'file://" + folder.Path() + "/b/two.mjs';");
  folder.Write("c d/five.mjs", "export { two } from './../b/two.mjs';");
  folder.Write("lib/bare.mjs", "export const bare = 'along require.paths';");
  ES::Module one = Evaluated(folder.Path() + "/a/one.mjs");
  EXPECT_EQ(Export(one, "two"), "2");
  EXPECT_EQ(Export(one, "meta"), FileURL(folder.Path() + "/a/one.mjs"));
  EXPECT_EQ(Export(Evaluated(folder.Path() + "/b/three.mjs"), "two"), "2");
  EXPECT_EQ(Export(Evaluated(folder.Path() + "/b/four.mjs"), "two"), "2");
  // The escaped space is decoded to find the folder "c d" on disk, while the module's name keeps
  // the escaped form.
  ES::Module five = Evaluated("file://" + folder.Path() + "/c%20d/five.mjs");
  EXPECT_EQ(Text(five.GetName()), FileURL(folder.Path() + "/c%20d/five.mjs"));
  EXPECT_EQ(Export(five, "two"), "2");

  // The first folder does not exist, so the search has to go on to the second.
  Valued(("require.paths = ['/nowhere', " + Quoted(folder.Path()) + "]; true").c_str());
  EXPECT_EQ(Export(Evaluated("lib/bare.mjs"), "bare"), "along require.paths");
  // A host's module imports from the folder its name names, from the current folder when relative.
  ES::Exception exception;
  // No host.mjs is written to disk: its name serves only as the base for '../b/two.mjs', which
  // gives 2 * 3 = 6.
  ES::Module hosted = world->CompileModule((folder.Path() + "/a/host.mjs").c_str(),
                                           "import { two } from '../b/two.mjs'; export default two * 3;", &exception);
  EXPECT_EQ(hosted.Evaluate(&exception).State(), ES::Promise::kFulfilled) << Text(exception.Get());
  EXPECT_EQ(Export(hosted, "default"), "6");
  ExpectNothingLogged();
}

TEST_F(ModulesTest, BareSpecifiersFollowTheModulesIndexes) {
  ScratchFolder folder;
  // The lines end in CR LF on purpose: a carriage return left on a name would keep inside.js from
  // matching and bundle.js from being opened.
  folder.Write("pack/.pack.index.mk", "t|bundle.js\r\ns|inside.js\r\n");
  folder.Write("pack/bundle.js", "export const fromBundle = 'bundled';");
  Valued(("require.paths = [" + Quoted(folder.Path()) + "]; true").c_str());
  ES::Module module = Evaluated("pack/inside.js");
  EXPECT_EQ(Export(module, "fromBundle"), "bundled");
  // The source inside.js does not exist as a file; the module takes the name of the bundle that
  // was read in its place.
  EXPECT_EQ(Text(module.GetName()), FileURL(folder.Path() + "/pack/bundle.js"));
}

TEST_F(ModulesTest, ACommittedNamespaceIsAModule) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ASSERT_TRUE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ASSERT_TRUE(point.Seal());
  ASSERT_TRUE(geo.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double iValue").IsValued());

  // Registered but not committed yet: no module of that name.
  ES::Exception exception;
  const std::string path = kModules + "/namespace/geo.mjs";
  // Having members is not enough: before Commit the name Geo fails like that of an unknown module.
  EXPECT_FALSE(world->LoadModule("Geo", &exception).IsValued());
  ASSERT_TRUE(geo.Commit());
  ES::Module module = Evaluated(path);
  EXPECT_EQ(Export(module, "default"), "42");
  EXPECT_EQ(Export(module, "same"), "true");
  EXPECT_EQ(Text(Eval("typeof Geo.Point").ToString()), "function");
  ES::Module direct = Evaluated("Geo");
  // A namespace module is named by the namespace itself, not by a file URL.
  EXPECT_EQ(Text(direct.GetName()), "Geo");
  // The default export stands for the namespace object; the two are compared by their string
  // forms.
  EXPECT_EQ(Text(direct.GetNamespace().Get("default").ToString()), Text(Eval("String(Geo)").ToString()));

  // An inner namespace by its complete name.
  ES::Namespace shapes = Binder()->RegisterNamespace(geo, "Shapes");
  ASSERT_TRUE(shapes.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double iValue").IsValued());
  ASSERT_TRUE(shapes.Commit());
  ES::Module inner =
      world->CompileModule("inner.mjs", "import { Twice } from 'Geo::Shapes'; export default Twice(4);", &exception);
  EXPECT_EQ(inner.Evaluate(&exception).State(), ES::Promise::kFulfilled) << Text(exception.Get());
  EXPECT_EQ(Export(inner, "default"), "8");

  // The exports are the members at the first import: one committed later is not among them.
  ASSERT_TRUE(geo.AddFunction("int", "Add", Quarn::qnFunctionPtr(&AddInts), "int iA", "int iB").IsValued());
  ASSERT_TRUE(geo.Commit());
  ES::Module late = world->CompileModule("late.mjs", "import { Add } from 'Geo';", &exception);
  // Add is committed by now, yet linking still fails, because the export list of Geo was fixed
  // when it was first imported.
  EXPECT_FALSE(late.Instantiate(&exception));
  EXPECT_EQ(Text(exception.Get()),
            "Uncaught SyntaxError: The requested module 'Geo' does not provide an export named 'Add'");
  ExpectNothingLogged();
}

// The native callback can not see the test's locals, so it reaches the module through this
// pointer. It is set just before the outer Evaluate and cleared right after, since the module
// lives on the test's stack.
ES::Module* g_reentered = nullptr;
// What the inner Evaluate returned, kept for the test to check once the outer one is done.
std::string g_reentry;

// Evaluates the module under evaluation again, and imports it, from inside its evaluation.
void EvaluateAgain(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ES::Exception exception;
  // The nested call must come back with an unvalued promise instead of running the body a second
  // time.
  g_reentry = g_reentered->Evaluate(&exception).IsValued() ? "valued" : "unvalued";
  ES::World* world = ES::World::GetCurrent();
  // The rejection is caught in script and its message left in a global, because the test can look
  // at it only after the evaluation has ended.
  world->Evaluate("import('./reentered.mjs').catch((e) => { globalThis.reimport = e.message; })", nullptr);
  world->RunMicrotasks();
}

TEST_F(ModulesTest, AModuleEvaluatedFromInsideItsEvaluationIsRefused) {
  InstallNative(world, "evaluateAgain", EvaluateAgain);
  ScratchFolder folder;
  const std::string path = folder.Write("reentered.mjs", "evaluateAgain();\nexport default 1;\n");
  const std::string current = std::filesystem::current_path().string();
  // The callback's import runs in a script without a name, which resolves from the current folder,
  // so that folder must be the one holding reentered.mjs.
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  ES::Exception exception;
  ES::Module module = world->LoadModule(path.c_str(), &exception);
  g_reentered = &module;
  // The refused inner calls do no harm to the outer evaluation, which still fulfils.
  EXPECT_EQ(module.Evaluate(&exception).State(), ES::Promise::kFulfilled) << Text(exception.Get());
  g_reentered = nullptr;
  EXPECT_EQ(g_reentry, "unvalued");
  EXPECT_TRUE(log.Has(4, "ESModule", "The module " + FileURL(path) + " is evaluated again while its evaluation runs"));
  // Gives the catch handler of the nested import another chance to run before its global is read.
  world->RunMicrotasks();
  const std::string reimport = EvalText("globalThis.reimport");
  EXPECT_EQ(reimport, "The module " + FileURL(path) + " is imported while its evaluation runs");
  ASSERT_EQ(chdir(current.c_str()), 0);
}

TEST_F(ModulesTest, AnImportLeftQueuedPastItsWorldFindsNoWorld) {
  v8::Isolate* isolate = IsolateOf(world);
  {
    v8::Locker locker(isolate);
    // With the explicit policy nothing runs microtasks when a script ends, so the import's job is
    // still queued when its world is disposed.
    isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
  }
  Valued("import('./absent.mjs'); 1");
  ASSERT_TRUE(DisposeWorld());
  CreateWorld();
  // The import's microtask runs in the disposed world's context: it rejects there, harmlessly.
  world->RunMicrotasks();
  // The leftover job must not disturb the new world, which still evaluates scripts.
  EXPECT_EQ(EvalText("1 + 1"), "2");
  v8::Locker locker(isolate);
  // Puts back V8's default policy, as the setting belongs to the isolate and not to the world.
  isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kAuto);
}

TEST_F(ModulesTest, HandlesCopyAndOutliveTheirWorldUnvalued) {
  ES::Exception exception;
  ES::Module module = world->CompileModule("host.mjs", "export default 1;", &exception);
  ES::Module copy(module);
  ES::Module assigned;
  EXPECT_FALSE(assigned.IsValued());
  EXPECT_EQ(assigned.GetStatus(), ES::Module::kNoModule);
  assigned = copy;
  EXPECT_TRUE(assigned.IsValued());
  EXPECT_EQ(Text(assigned.GetName()), "host.mjs");
  // Copies refer to one module: it is evaluated through this handle, and the status and namespace
  // are then read through the first one.
  EXPECT_EQ(assigned.Evaluate().State(), ES::Promise::kFulfilled);
  EXPECT_EQ(module.GetStatus(), ES::Module::kEvaluated);
  EXPECT_EQ(Text(module.GetNamespace().Get("default").ToString()), "1");
  // Without an error both getters answer with unvalued handles.
  EXPECT_FALSE(module.GetExceptionValue().IsValued());
  EXPECT_FALSE(module.GetException().IsValued());

  // Misuse answers as for unvalued handles.
  ES::Module empty;
  EXPECT_FALSE(empty.Instantiate(&exception));
  EXPECT_FALSE(empty.Evaluate(&exception).IsValued());
  EXPECT_FALSE(empty.GetNamespace().IsValued());
  EXPECT_FALSE(empty.GetExceptionValue().IsValued());
  // Clearing empties this handle alone; the module and its other handles stay.
  copy.Clear();
  EXPECT_FALSE(copy.IsValued());
  EXPECT_TRUE(module.IsValued());

  ASSERT_TRUE(DisposeWorld());
  log.Forget();
  // No one cleared this handle: the end of its world alone makes it unvalued, and each call on it
  // answers as for an empty handle.
  EXPECT_FALSE(module.IsValued());
  EXPECT_EQ(module.GetStatus(), ES::Module::kNoModule);
  EXPECT_FALSE(module.Evaluate().IsValued());
  EXPECT_FALSE(module.Instantiate());
  EXPECT_FALSE(module.GetNamespace().IsValued());
  // Copying a handle whose world is gone is allowed and gives another unvalued one.
  ES::Module later(module);
  EXPECT_FALSE(later.IsValued());
}

TEST_F(ModulesTest, ClassicScriptsStayClassic) {
  ES::Exception exception;
  EXPECT_FALSE(world->Compile("classic.js", "export default 1;", &exception).IsValued());
  EXPECT_EQ(Text(exception.Get()), "Uncaught SyntaxError: Unexpected token 'export'");
  // Eval runs classic code too. The typeof does not help, since import.meta outside a module is an
  // error of syntax, raised before anything runs.
  EXPECT_FALSE(Eval("typeof import.meta", &exception).IsValued());
  EXPECT_EQ(Text(exception.Get()), "Uncaught SyntaxError: Cannot use 'import.meta' outside a module");
}

}  // namespace
}  // namespace EST
