// The texts of the log lines and script errors that this library writes, each once, grouped by
// the folder that writes them, in the style of an X-macro table: X(name, text) makes
// messages::k<name>, a printf format that the log and ThrowScriptError check against their
// arguments. The texts are the ones hosts and scripts see: change none of them here without
// meaning to change what they see.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The advice that ends every host-string refusal.
#define ES_HOST_STRING_ADVICE \
  "Please use ES::String instead of custom cpp strings such as MOXUnicodeString or MOXSysTSUnicodeString"

// The callbacks, the marshalling and the templates (src/dispatch).
#define ES_DISPATCH_MESSAGES(X)                                                                               \
  X(CppExceptionCaught, "C++ exception caught : %s")                                                          \
  X(CppExceptionUnknown, "C++ exception : unknown")                                                           \
  X(NativeExceptionEscaped, "Native exception escaped %s")                                                    \
  X(CannotConvertReturnType, "Cannot convert return type %s")                                                 \
  X(CallingMethodOnNULLInstance, "Calling method %s on NULL instance")                                        \
  X(CallingEmulatedFunctionOnNULLInstance, "Calling emulated function %s on NULL instance")                   \
  X(FunctionCannotBeCalledAsConstructor, "Function %s cannot be called as constructor")                       \
  X(InvalidThisParameter, "Invalid this parameter")                                                           \
  X(CallingAccessorOnNULLInstance, "Calling accessor '%s' on NULL instance")                                  \
  X(IncompleteClassMemberInformation, "Incomplete class member information")                                  \
  X(NoMemoryForTheDestructionRecordOf, "No memory for the destruction record of %s")                          \
  X(FlagTypeHasNoValues, "Flag type %s has no values")                                                        \
  X(EnumTypeHasNoValues, "Enum type %s has no values")                                                        \
  X(CallingSetterOnReadOnlyProperty, "Calling setter on read only property")                                  \
  X(CannotConvertArgument0OfType, "Cannot convert argument 0 of type %s")                                     \
  X(NativeObjectsIndexedSetterNotSupported, "Native objects indexed setter not supported.")                   \
  X(NativeObjectsQueryNotSupported, "Native objects query not supported.")                                    \
  X(NativeObjectsDeletersNotSupported, "Native objects deleters not supported.")                              \
  X(NativeObjectsEnumerationNotSupported, "Native objects enumeration not supported.")                        \
  X(ConstructorCannotBeCalledAsFunction, "Constructor %s cannot be called as function")                       \
  X(CanNotInstantiateClassNoConstructorDefined, "Can not instantiate class %s : no constructor defined.")     \
  X(CanNotInstantiateClassNoDestructorDefined, "Can not instantiate class %s : no destructor defined.")       \
  X(FailedToInstantiateClassConstructorReturnedNULLPointer,                                                   \
    "Failed to instantiate class %s : constructor returned NULL pointer")                                     \
  X(NativeExceptionEscapedTheDestructorOf, "Native exception escaped the destructor of %s")                   \
  X(TooMuchParameters, "%s too much parameters")                                                              \
  X(NotEnoughParameters, "%s not enough parameters")                                                          \
  X(CannotConvertArgumentFromTo, "%s cannot convert argument %i from %s to %s")                               \
  X(CannotConvertArgumentFromNULLTo, "%s cannot convert argument %i from NULL to %s")                         \
  X(CanOnlyAddEnumerationsValuesToEnumerationTypes, "Can only add enumerations values to enumeration types.") \
  X(CanOnlyAddFlagsValuesToFlagTypes, "Can only add flags values to flag types.")                             \
  X(CanOnlyAddMethodsToClassTypes, "Can only add methods to class types.")                                    \
  X(FailedToRegisterFunctionToECMAScript, "Failed to register function %s to ECMAScript")                     \
  X(CanOnlyAddPropertiesToClassTypes, "Can only add properties to class types.")                              \
  X(PropertyNotFound, "Property %s not found")                                                                \
  X(UnknownPropertyType, "Unknown property type %s")                                                          \
  X(UnknownParentClass, "Unknown parent class %s.")                                                           \
  X(TypeNotFound, "Type %s not found")                                                                        \
  X(FailedToRegisterTypeToECMAScript, "Failed to register type %s to ECMAScript")                             \
  X(NamespaceDoNotExistsInECMAScript, "Namespace %s do not exists in ECMAScript.")                            \
  X(FailedToCreateJSObjectOfType, "Failed to create JS Object of type %s")                                    \
  X(ANativeMemberOfADisposedWorldWasCalled, "A native member of a disposed world was called")                 \
  X(TheNativeMembersWorldWasDisposed, "The native member's world was disposed")

// The declaration handles (src/declarations).
#define ES_DECLARATION_MESSAGES(X)                                                                          \
  X(UnknownTypeQuoted, "Unknown type '%s'")                                                                 \
  X(FunctionTakingAStructureByCopyAsParameterIsNotSupported,                                                \
    "Function taking a structure by copy as parameter is not supported.")                                   \
  X(UnknownArgumentType, "Unknown argument type %s")                                                        \
  X(BindingParameterTypeErrorWhileBindingFunction,                                                          \
    "Binding parameter type error while binding %s function. " ES_HOST_STRING_ADVICE)                       \
  X(FunctionTakingAClassByCopyAsParameterIsNotSupported,                                                    \
    "Function taking a class by copy %s as parameter is not supported.")                                    \
  X(UnknownType, "Unknown type %s")                                                                         \
  X(FunctionReturningAClassByCopyIsNotSupported, "Function returning a class by copy %s is not supported.") \
  X(CanNotDeclareMethodWithNullFunctionPointer, "Can not declare %s method with null function pointer")     \
  X(EmulatedFunctionsMustHaveAtLeast1ParameterThisPointer,                                                  \
    "Emulated functions %s must have at least 1 parameter (this pointer)")                                  \
  X(FunctionRedefinitionOnClass, "function %s redefinition on class %s")                                    \
  X(ErrorDuringMethodBindingOnClass, "Error during %s method binding on class %s")                          \
  X(CanNotDeclareFunctionWithNullFunctionPointer, "Can not declare %s function with null function pointer") \
  X(CanNotDeclareConstructorFunctionWithNullFunctionPointer,                                                \
    "Can not declare %s constructor function with null function pointer")                                   \
  X(ConstructorFunctionRedefinition, "%s constructor function redefinition")                                \
  X(ErrorDuringFunctionBinding, "Error during %s function binding")                                         \
  X(CanNotDeclareDestructorFunctionWithNullFunctionPointer,                                                 \
    "Can not declare %s destructor function with null function pointer")                                    \
  X(DestructorFunctionRedefinition, "%s destructor function redefinition")                                  \
  X(CanNotDeclarePropertyWithNullFunctionPointerForGetter,                                                  \
    "Can not declare property %s::%s with null function pointer for getter")                                \
  X(BindingPropertyTypeErrorWhileBindingProperty,                                                           \
    "Binding property type error while binding %s property. " ES_HOST_STRING_ADVICE)                        \
  X(ErrorRegisteringSetterMethod, "Error registering %s Setter method")                                     \
  X(ErrorRegisteringGetterMethod, "Error registering %s Getter method")                                     \
  X(CanNotDeclareProperty, "Can not declare property %s::%s")                                               \
  X(FunctionRedefinition, "Function %s redefinition")                                                       \
  X(CanNotFindRegisteredType, "Can not find registered type %s")                                            \
  X(FailedToCommitNamespace, "Failed to commit namespace %s")                                               \
  X(SignatureIsAlreadyMoxThrowable, "Signature '%s' is already MoxThrowable")                               \
  X(SignatureIsAlreadyThrowable, "Signature '%s' is already Throwable")                                     \
  X(CanNotDeclareReturnValueDestructor,                                                                     \
    "Can not declare return value destructor if return type (%s) neither a pointer nor a reference")        \
  X(FailedToSealClass, "Failed to seal class %s")                                                           \
  X(ClassHasAConstructorButNoDestructor,                                                                    \
    "Class %s has a constructor but no destructor : scripts can not instantiate it")                        \
  X(CanOnlyCallGetFunctionOnASealedType, "Can only call GetFunction on a sealed type.")                     \
  X(TypeHasAlreadyBeenSealedNoMoreModificationsAreAllowed,                                                  \
    "Type %s has already been sealed, no more modifications are allowed.")                                  \
  X(CanNotDeclareValueInType, "Can not declare value '%s' in type %s")

// The binder (src/binder).
#define ES_BINDER_MESSAGES(X)                                                               \
  X(TypeRedefinition, "Type '%s' redefinition.")                                            \
  X(FailedToRegisterType, "Failed to register type '%s'")                                   \
  X(UnknownTypeQuotedPeriod, "Unknown type '%s'.")                                          \
  X(InvalidOwnerNamespace, "Invalid owner namespace.")                                      \
  X(FailedToRegisterNamespace, "Failed to register namespace '%s'")                         \
  X(ExistsAndIsNotAnObject, "%s exists and is not an object")                               \
  X(FailedToRegisterTypeToECMAScriptQuoted, "Failed to register type '%s' to ECMAScript.")  \
  X(FailedToCreateTypeOutOfMemory, "Failed to create type %s, out of memory...")            \
  X(CanNotInitializeESBinderWithoutWorld, "Can not initialize ES::Binder without World...") \
  X(CanNotDisposeESBinderWithoutWorld, "Can not dispose ES::Binder without World...")       \
  X(BinderListenerNotUnregistered, "%i binder listener not unregistered!")

// The engine: handles, values, scripts, exceptions (src/engine).
#define ES_ENGINE_MESSAGES(X)                                                                                       \
  X(ScriptDestructorAfterItsUniverse,                                                                               \
    "V8 Error : ES::Script destructor called while its universe has already been destroyed. You have a leak here.") \
  X(AHandleOfADisposedWorldOrUniverseWasUsed,                                                                       \
    "A handle of a disposed world or universe was used; it answers as unvalued...")                                 \
  X(ValueDestructorAfterItsUniverse,                                                                                \
    "Error : ES::Value destructor called while its universe has already been destroyed. You have a leak here.")     \
  X(ValueDestructorAfterItsWorld,                                                                                   \
    "Error : ES::Value destructor called while its world has already been destroyed. You have a leak here.")        \
  X(TextLongerThanTheEnginesMaximumStringLength,                                                                    \
    "Text of %zu characters is longer than the engine's maximum string length...")

// The values (src/values).
#define ES_VALUES_MESSAGES(X) \
  X(Verbatim, "%s")           \
  X(UncaughtExceptionInLine, "Uncaught exception: in %s, line %i, %s")

// The console (src/console).
#define ES_CONSOLE_MESSAGES(X)                  \
  X(CanNotSetTheConsoleListenerWithoutAConsole, \
    "Can not set the console listener of a world without a console (a disposed one?)")

// Modules, paths and the process binding (src/loading).
#define ES_LOADING_MESSAGES(X)                                                                                      \
  X(CanNotRead, "Can not read %s : %s")                                                                             \
  X(CanNotReadReadingItFailed, "Can not read %s : reading it failed")                                               \
  X(CanNotReadAScriptWithoutAName, "Can not read a script without a name")                                          \
  X(MOXInstallPathEnvironmentVariableNotFound, "MOXInstallPath environment variable not found...")                  \
  X(CanNotFindResourceDefineJs, "Can not find resource define.js")                                                  \
  X(ModuleDestructorAfterItsUniverse,                                                                               \
    "V8 Error : ES::Module destructor called while its universe has already been destroyed. You have a leak here.") \
  X(TheModuleIsNoLongerInItsWorldsModuleMap, "The module %s is no longer in its world's module map")                \
  X(TheModuleIsEvaluatedAgainWhileItsEvaluationRuns, "The module %s is evaluated again while its evaluation runs")  \
  X(UncaughtExceptionInLineColumn, "Uncaught exception: in %s, line %i, column %i, %s")                             \
  X(FailToSetEnvVariable, "Fail to set env variable")                                                               \
  X(BindingTakesExactly1Argument, "binding takes exactly 1 argument.")                                              \
  X(NoSuchModule, "no such module.")                                                                                \
  X(DlopenTakesExactly2Argument, "dlopen takes exactly 2 argument.")                                                \
  X(CanNotLoadExtension, "Can not load extension %s : %s")                                                          \
  X(ExtensionNotFound, "Extension not found.")                                                                      \
  X(CanNotCallExtensionRegistration, "Can not call extension registration.")                                        \
  X(VersionMismatch, "Version mismatch.")                                                                           \
  X(ExtensionInitializationFailed, "Extension initialization failed.")                                              \
  X(FirstArgumentMustBeTheScriptPath, "first argument must be the script path.")                                    \
  X(SecondArgumentMustBeTheScriptPaths, "second argument must be the script paths.")                                \
  X(ThirdArgumentMustBeTheOnStartRunFunction, "third argument must be the on start run function.")                  \
  X(FourthArgumentMustBeTheOnLoadFunction, "fourth argument must be the on load function.")                         \
  X(FithArgumentMustBeTheOnErrorFunction, "fith argument must be the on error function.")                           \
  X(SixthArgumentMustBeTheAsyncBoolean, "sixth argument must be the async boolean.")                                \
  X(CanNotStartTheScriptThread, "Can not start the script thread.")                                                 \
  X(TheNativeNamespaceOfThisModuleIsGone, "The native namespace of this module is gone")                            \
  X(ModulesCanNotBeImportedOutsideAWorld, "Modules can not be imported outside a world")                            \
  X(CannotFindModule, "Cannot find module '%s'")                                                                    \
  X(CannotFindModuleImportedFrom, "Cannot find module '%s' imported from %s")                                       \
  X(CannotFindModuleImportedFromAt, "Cannot find module '%s' imported from %s:%s:%s")                               \
  X(TheModuleIsImportedWhileItsEvaluationRuns, "The module %s is imported while its evaluation runs")               \
  X(TooManyModulesInThisWorld, "Too many modules in this world (%s)")                                               \
  X(TheSourceOfModuleIsTooLong, "The source of module '%s' is too long")                                            \
  X(TheNamespaceIsNotPublishedUnderTheGlobalObject, "The namespace %s is not published under the global object")

// The profilers (src/profiler).
#define ES_PROFILER_MESSAGES(X)                                                           \
  X(CanNotSaveHeapStatisticsAScriptNamesAFile,                                            \
    "Can not save heap statistics %s : a script names a file, without folders or \"..\"") \
  X(CanNotSaveProfile, "Can not save profile %s : %s")                                    \
  X(CanNotSaveProfileWritingItFailed, "Can not save profile %s : writing it failed")

// Universes and worlds (src/runtime).
#define ES_RUNTIME_MESSAGES(X)                                                                                         \
  X(V8FatalErrorApplicationWillExit, "V8 Fatal Error, application will exit: %s, %s")                                  \
  X(ScriptTerminatedTheHeapLimitOfBytesWasReached, "Script terminated: the heap limit of %zu bytes was reached...")    \
  X(FailedToCreateMainQuarnContext, "Failed to create main Quarn context...")                                          \
  X(OutOfMemory, "Out of memory...")                                                                                   \
  X(FailedToInitializeQuarnQnKernelModule, "Failed to initialize Quarn::qnKernelModule...")                            \
  X(FailedToCreateV8IsolateOutOfMemory, "Failed to create v8::Isolate: Out of memory...")                              \
  X(ScriptTerminatedTheHeapLimitWasReached, "Script terminated: the heap limit was reached")                           \
  X(CanNotDisposeESUniverseWithoutV8Isolate, "Can not dispose ES::Universe without v8::isolate..")                     \
  X(CanNotDisposeESUniverseWhileThisThreadUsesIt, "Can not dispose ES::Universe while this thread uses it...")         \
  X(FailedToInitializeESWorld, "Failed to initialize ES::World...")                                                    \
  X(UniverseAndContextHaveToShareTheSameIsolate, "Universe and Context have to share the same Isolate...")             \
  X(CanNotDisposeESWorldWhileAScriptRunsOnThisThread,                                                                  \
    "Can not dispose ES::World while a script of its universe runs on this thread...")                                 \
  X(AWorldMustBeDestroyedByTheSameThreadThatCreatedIt, "A world must be destroyed by the same thread that created it") \
  X(FailedToDisposeWorldNotFound, "Failed to dispose world : not found...")                                            \
  X(FailedToRetrieveInitializationTLSKey, "Failed to retrieve initialization TLS key")                                 \
  X(FailedToInitializeESModule, "Failed to initialize ES::Module...")                                                  \
  X(FailedToCreateESBinderOutOfMemory, "Failed to create ES::Binder : Out of memory...")                               \
  X(FailedToInitializeESBinder, "Failed to initialize ES::Binder...")                                                  \
  X(FailedToDisposeESBinder, "Failed to dispose ES::Binder...")                                                        \
  X(FailedToDisposeESModule, "Failed to dispose ES::Module...")                                                        \
  X(FailedToCreateESUniverseOutOfMemory, "Failed to create ES::Universe : Out of memory...")                           \
  X(FailedToInitializeESUniverse, "Failed to initialize ES::Universe...")                                              \
  X(FailedToDisposeESUniverse, "Failed to dispose ES::Universe...")

// The debuggers: server, agent, inspector endpoint, remote debugger (src/debugger).
#define ES_DEBUGGER_MESSAGES(X)                                                                                      \
  X(DebuggerChannelReleasedWhileTheIsolateIsStoppedInIt,                                                             \
    "Debugger channel released while the isolate is stopped in it...")                                               \
  X(FailedToStartTheDebuggerServerNoPort, "Failed to start the debugger server: no port %u")                         \
  X(FailedToStartTheDebuggerServerOnWebSocketPort, "Failed to start the debugger server on web-socket port %u")      \
  X(FailedToLaunchTheNode, "Failed to launch the node \"%s\"")                                                       \
  X(FailedToAttachTheIsolateToTheDebuggerServerAs, "Failed to attach the isolate to the debugger server as \"%s\"")  \
  X(FailedToAttachToTheDebuggerServerTheUniverseHasNoIsolate,                                                        \
    "Failed to attach to the debugger server: the universe has no isolate")                                          \
  X(DebugAgentFailedToAcceptAConnectionOnPort, "Debug agent failed to accept a connection on port %u...")            \
  X(CanNotStartTheDebugAgentWithoutV8Isolate, "Can not start the debug agent without v8::isolate...")                \
  X(FailedToStartTheDebugAgentPortIsNotAvailableOn,                                                                  \
    "Failed to start the debug agent : port %u is not available on %s...")                                           \
  X(FailedToStartTheDebugAgentThread, "Failed to start the debug agent thread...")                                   \
  X(DevToolsClientClosedMoreThanMiBUnread, "DevTools client closed : more than %zu MiB of messages it did not read") \
  X(DevToolsClientClosedTheMostUnreadMessages,                                                                       \
    "DevTools client closed : the most unread messages (%zu MiB) when all clients' passed %zu MiB")                  \
  X(FailedToStartTheInspectorIsNotAnAddress, "Failed to start the inspector : %s is not an address...")              \
  X(FailedToStartTheInspectorPortIsNotAvailable,                                                                     \
    "Failed to start the inspector : %s port %u is not available (%s)...")                                           \
  X(CanNotStartTheInspectorWithoutV8Isolate, "Can not start the inspector without v8::isolate...")                   \
  X(FailedToCreateESRemoteDebuggerOutOfMemory, "Failed to create ES::RemoteDebugger : Out of memory...")             \
  X(TheRemoteDebuggersWorldCouldNotBeSetUp, "The remote debugger's world \"%s\" could not be set up")                \
  X(TheDebuggerDidNotAnswerTheDisconnectRequestWithinMs,                                                             \
    "The debugger did not answer the disconnect request within %d ms")                                               \
  X(TheRemoteDebuggersHypervisorCouldNotBeStarted, "The remote debugger's hypervisor could not be started")          \
  X(NoHypervisorAnswersAt, "No hypervisor answers at %s:%d")                                                         \
  X(TheDebuggerNodeCannotBeReachedAt, "The debugger node %s cannot be reached at %s:%d")                             \
  X(NoDebugAgentAnswersAt, "No debug agent answers at %s:%u")                                                        \
  X(TheRemoteDebuggerIsAlreadyConnected, "The remote debugger is already connected")                                 \
  X(DebugMessagesDroppedTheListenerDoesNotKeepUp,                                                                    \
    "Debug messages dropped: the listener does not keep up (%zu messages or %zu bytes wait)")                        \
  X(TheConnectionToTheDebuggerWasLost, "The connection to the debugger was lost")                                    \
  X(TheDebugMessageConverterCouldNotBeCompiled, "The debug message converter %s could not be compiled: %s")          \
  X(DebugMessageDroppedItIsNotAJSONObject, "Debug message dropped, it is not a JSON object: %s")                     \
  X(UnkownDebugCommand, "Unkown debug command %s")                                                                   \
  X(UnkownDebugEvent, "Unkown debug event %s")

// Joins the ten group lists into the one table that gets expanded. A group macro that is not named
// here is still defined, but none of its texts becomes a constant, so the first use of one fails
// to compile. All groups land in one namespace, so a name must be unique across the whole table
// and not just in its group: UnknownTypeQuoted (declarations) and UnknownTypeQuotedPeriod (binder)
// differ only by the closing period of their texts and still need two names. The backslashes join
// the rows into one line, so a // comment inside a list would swallow every entry after it.
#define ES_MESSAGE_LIST(X)   \
  ES_DISPATCH_MESSAGES(X)    \
  ES_DECLARATION_MESSAGES(X) \
  ES_BINDER_MESSAGES(X)      \
  ES_ENGINE_MESSAGES(X)      \
  ES_VALUES_MESSAGES(X)      \
  ES_CONSOLE_MESSAGES(X)     \
  ES_LOADING_MESSAGES(X)     \
  ES_PROFILER_MESSAGES(X)    \
  ES_RUNTIME_MESSAGES(X)     \
  ES_DEBUGGER_MESSAGES(X)

namespace ES {
namespace messages {

// Turns one entry into one definition: X(OutOfMemory, "Out of memory...") becomes inline constexpr
// char kOutOfMemory[] = "Out of memory...";. The semicolon belongs here because the lists put
// nothing between their entries. Being inline, the constant may be defined in every source that
// includes this header and is still one object in the program. The text must be a string literal,
// since an array of char can't be initialized from a pointer. Neighbouring literals merge, which
// is how entries ending in ES_HOST_STRING_ADVICE get the advice appended. A comma inside the
// quotes does not split the macro's arguments.
#define ES_MESSAGE_CONSTANT(name, text) inline constexpr char k##name[] = text;
// The macro's name is passed without parentheses, so it is not expanded yet: it travels as X
// through ES_MESSAGE_LIST into each group list and only becomes a call where an entry writes
// X(...). The whole table therefore expands on this single line, and the compiler reports a
// duplicate name or a malformed entry here as well as at the entry itself. ES_HOST_STRING_ADVICE
// is also replaced at this point, so it has to be defined by now. The helper macro is dropped
// afterwards, while the lists stay defined and can be expanded again with another X.
ES_MESSAGE_LIST(ES_MESSAGE_CONSTANT)
#undef ES_MESSAGE_CONSTANT

// A text of the table with each "%s" replaced by the next of parts, byte for byte: for texts built
// from names that may hold any byte (a NUL included), which a printf format would cut.
inline std::string Fill(const char* format, std::initializer_list<std::string_view> parts) {
  // The result grows as needed, so no length limit cuts it. It carries its own size because a part
  // may contain a NUL: a caller that hands on only c_str() to something reading up to the first
  // NUL loses the rest of the text, while one that passes data() with size() keeps it.
  std::string text;
  // The cursor only moves forward, so the first "%s" takes the first part, the second the second,
  // and so on. With kCannotFindModuleImportedFromAt and the parts a.js, b.js, 3 and 7 the result
  // is: Cannot find module 'a.js' imported from b.js:3:7. The counts are not compared: parts left
  // over at the end are ignored, and a "%s" with no part left stays in the text as it is. The
  // views own nothing, so the bytes behind them must stay valid until the call returns.
  auto part = parts.begin();
  // Only the format is scanned, never the text already built. A part that itself contains "%s" is
  // therefore copied as plain text and takes no other part's place. The format must not be null
  // and ends at its first NUL, which suits the constants of the table; the freedom to hold any
  // byte is for the parts alone.
  for (const char* c = format; *c; ++c) {
    // Reading c[1] stays inside the format, because c[0] is not the terminator here: for a lone
    // '%' at the very end, c[1] is the NUL and the '%' is copied. The test against end() keeps the
    // branch from reading a part that does not exist. This is not printf: "%i", "%u" and "%zu" are
    // copied unchanged, so a text with such a placeholder does not suit this function, and numbers
    // have to arrive already written as text. "%%" is not reduced to one '%' either.
    if (c[0] == '%' && c[1] == 's' && part != parts.end()) {
      // The explicit length is what keeps a NUL inside a name: a part of the three bytes 'a', NUL,
      // 'b' adds three bytes, where an append that took only the pointer would stop after the 'a'.
      // It also matters because a string_view need not be followed by a terminator, so without the
      // size the copy could run on into whatever lies behind the view. An empty part adds nothing
      // and still uses up its "%s".
      text.append(part->data(), part->size());
      // Advanced only when a placeholder was really filled, so ordinary characters leave the
      // pairing of parts and placeholders alone and no part is used twice.
      ++part;
      // Steps onto the 's' of the placeholder, and the loop's own ++c then steps past it. Without
      // this the 's' would be copied after the part, and kCannotFindModule filled with a.js would
      // end in 'a.jss' instead of 'a.js'.
      ++c;
    } else {
      // Also the way out for a "%s" that has no part left: the '%' is copied in this round and the
      // 's' in the next, so the placeholder shows up unfilled in the text instead of causing a bad
      // read. Bytes above 127 pass through untouched, which keeps UTF-8 sequences whole.
      text += *c;
    }
  }
  // The string owns its bytes and no longer depends on the format or the parts. Its size is that
  // of the format, less two for each filled placeholder, plus the sizes of the parts used:
  // kCannotFindModule has 23 characters, so filling it with the four of a.js gives 23 - 2 + 4 =
  // 25.
  return text;
}

}  // namespace messages
}  // namespace ES
