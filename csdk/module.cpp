// Loading cbridge: the module definition with its create and exec steps, and
// the binding of every public name in its fixed order.
#include <cstdint>

#include "bridge.h"
#include "convert.h"
#include "function_table.h"
#include "kqcsdk.h"
#include "module_parts.h"

// Where a module function's Python parameters differ from its C function's.
namespace {

// Python passes an int and any nonzero value becomes true, so mode=2 behaves like mode=1.
void cbridge_set_mode_consistency(int mode) { kqi_set_mode_consistency(mode != 0); }
// Architecture and system stay what the library has.
void cbridge_set_version(const char* sdk_version, const char* sdk_lang) {
  // The Python signature then has exactly the two parameters named in its table row, which is what
  // the static_assert below counts.
  kqi_set_version(sdk_version, sdk_lang, nullptr, nullptr);
}
// The third parameter is a truth value for Python whatever its C type.
int cbridge_subscribe(const char* symbols, const char* frequency, bool unsubscribe_previous) {
  // CBRIDGE_BLOCKING_CALLS lists this adapter rather than kqi_subscribe, because the blocking
  // traits are keyed by the function the Bridge is built from.
  return kqi_subscribe(symbols, frequency, unsubscribe_previous);
}

}  // namespace

namespace cbridge {

// Specialises the trait for the exact function pointer, so a row must name the same function that
// its F or O row passes to Bridge.
#define CBRIDGE_BLOCKING(cfn, kind) \
  template <>                       \
  inline constexpr Blocking kListedBlocking<cfn> = Blocking::kind;
// These explicit specialisations must come before the Bridge<cfn>::impl uses below; a
// specialisation declared after the first use that instantiates the primary template makes the
// program ill-formed.
CBRIDGE_BLOCKING_CALLS(CBRIDGE_BLOCKING)
#define CBRIDGE_TEXT_WRITER(cfn) \
  template <>                    \
  inline constexpr bool kWritesText<cfn> = true;
CBRIDGE_TEXT_WRITERS(CBRIDGE_TEXT_WRITER)

namespace {

// W and N are the bare tokens in the table's wrapped column, and become these bools in the row
// initialisers.
constexpr bool W = true;
constexpr bool N = false;

// One row per F, O or S entry. `wrapped` decides whether bind_module_functions passes the function
// through adapt_to_python3 before binding it.
struct ModuleFunction {
  FunctionSpec spec;
  bool wrapped;
};

// A count mismatch stops the build with the row's name in the message. S rows have no Bridge to
// check, and P rows name functions that are not declared, so neither reaches this macro.
#define CBRIDGE_CHECK_F(name, cfn, wrapped, params)                              \
  static_assert(count_params(params) == Bridge<cfn>::python_params(),           \
                #name ": the parameter names do not match the C signature");
// Only the parameter count is checked; the order string's digits are not.
#define CBRIDGE_CHECK_O(name, cfn, wrapped, params, order) CBRIDGE_CHECK_F(name, cfn, wrapped, params)
#define CBRIDGE_IGNORE(...)
CBRIDGE_FUNCTIONS(CBRIDGE_CHECK_F, CBRIDGE_CHECK_O, CBRIDGE_IGNORE, CBRIDGE_IGNORE)

#define CBRIDGE_ROW_F(name, cfn, wrapped, params) {{#name, params, &Bridge<cfn>::impl}, wrapped},
#define CBRIDGE_ROW_O(name, cfn, wrapped, params, order) {{#name, params, &Bridge<cfn>::impl, nullptr, order}, wrapped},
#define CBRIDGE_ROW_S(name, body, wrapped, params) {{#name, params, body}, wrapped},
const ModuleFunction kModuleFunctions[] = {
    CBRIDGE_FUNCTIONS(CBRIDGE_ROW_F, CBRIDGE_ROW_O, CBRIDGE_ROW_S, CBRIDGE_IGNORE)};

// `spec.name` is "wrap", which is the name argument errors show; `attribute` is the name the
// callable gets on the module.
struct CCallable {
  FunctionSpec spec;
  const char* attribute;
  const char* doc;
};
// #cfn turns the C function's identifier into the attribute name.
#define CBRIDGE_ROW_C(cfn, params, doc) {{"wrap", params, &Bridge<cfn>::impl}, #cfn, doc},
const CCallable kCCallables[] = {CBRIDGE_C_CALLABLES(CBRIDGE_ROW_C)};

// Process-wide state: the module serves one interpreter per process.
PyObject* g_module = nullptr;
// -1 means no interpreter has imported the module yet. The first id seen stays fixed for the life
// of the process, even after a failed exec.
int64_t g_interpreter_id = -1;

// The Py_mod_create step. It refuses a second interpreter, hands back the existing module once
// exec has succeeded, and otherwise builds a fresh module carrying the attributes taken from the
// import spec.
PyObject* create(PyObject* spec, PyModuleDef*) {
  const int64_t id = PyInterpreterState_GetID(PyThreadState_GetInterpreter(PyThreadState_Get()));
  // PyInterpreterState_GetID signals failure with -1 plus a set exception, so -1 alone is not
  // treated as an error.
  if (id == -1 && PyErr_Occurred()) return nullptr;
  if (g_interpreter_id == -1) {
    g_interpreter_id = id;
  } else if (id != g_interpreter_id) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one interpreter per process.");
    return nullptr;
  }
  // A re-import after the module has been removed from sys.modules gets the same object, and exec
  // then sees g_module == module and returns 0.
  if (g_module) return Py_NewRef(g_module);

  PyObject* name = PyObject_GetAttrString(spec, "name");
  if (!name) return nullptr;
  PyObject* module = PyModule_NewObject(name);
  Py_DECREF(name);
  if (!module) return nullptr;
  PyObject* dict = PyModule_GetDict(module);
  struct Copy {
    const char* from;
    const char* to;
    bool even_none;
  };
  // __loader__, __file__ and __package__ are set even to None. __path__ is set only when the spec
  // has search locations, so a None there does not make the module look like a package.
  const Copy copies[] = {{"loader", "__loader__", true},
                         {"origin", "__file__", true},
                         {"parent", "__package__", true},
                         {"submodule_search_locations", "__path__", false}};
  for (const Copy& c : copies) {
    PyObject* v = PyObject_GetAttrString(spec, c.from);
    // A spec without the attribute just skips that copy; any other lookup error aborts and frees
    // the half-built module.
    if (!v) {
      if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        continue;
      }
      Py_DECREF(module);
      return nullptr;
    }
    // Skipping a None value leaves rc at 0, so the loop moves on.
    const int rc = (c.even_none || v != Py_None) ? PyDict_SetItemString(dict, c.to, v) : 0;
    Py_DECREF(v);
    if (rc < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  return module;
}

// Py_Version holds the running interpreter's version, with the major number in its top byte and
// the minor in the next. For example, 0x030C04F0 gives 3 and 12. A mismatch only warns, unless
// warnings are turned into errors, in which case it returns -1 and the import fails.
int check_version() {
  const unsigned long major = (Py_Version >> 24) & 0xff;
  const unsigned long minor = (Py_Version >> 16) & 0xff;
  if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return 0;
  return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                          "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                          PY_MAJOR_VERSION, PY_MINOR_VERSION, "cbridge", "does not match", static_cast<int>(major),
                          static_cast<int>(minor));
}

// `import name` (positions 1 and 2).
int import_module(PyObject* dict, const char* name) {
  // Level 0 is an absolute import. With no fromlist the top-level module comes back, which is the
  // module itself for "functools" and "platform".
  PyObject* module = PyImport_ImportModuleLevel(name, dict, nullptr, nullptr, 0);
  if (!module) return -1;
  const int rc = PyDict_SetItemString(dict, name, module);
  Py_DECREF(module);
  return rc;
}

// `from package import name` (positions 3 and 4).
int import_from(PyObject* dict, const char* package, PyObject* name) {
  PyObject* modules = PyImport_GetModuleDict();
  // A borrowed reference, so it is increfed below to match the new reference the import branch
  // yields.
  PyObject* module = PyDict_GetItemString(modules, package);
  if (module && PyObject_HasAttr(module, name)) {
    Py_INCREF(module);
  } else {
    // A non-empty fromlist makes the import return the submodule (kq.constant) rather than the top
    // package kq, and it also imports `name` if that is a submodule.
    PyObject* fromlist = PyTuple_Pack(1, name);
    if (!fromlist) return -1;
    module = PyImport_ImportModuleLevel(package, dict, nullptr, fromlist, 0);
    Py_DECREF(fromlist);
    if (!module) return -1;
  }
  PyObject* value = PyObject_GetAttr(module, name);
  // If the name is not an attribute, it may still be a submodule registered only in sys.modules,
  // so "package.name" is looked up there, for example "kq.utils.kqsdklogger".
  if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyObject* full = PyUnicode_FromFormat("%s.%U", package, name);
    value = full ? PyDict_GetItemWithError(modules, full) : nullptr;
    Py_XINCREF(value);
    Py_XDECREF(full);
    // ImportError is raised only when the lookup found nothing and raised nothing itself.
    if (!value && !PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %S", name);
  }
  Py_DECREF(module);
  if (!value) return -1;
  const int rc = PyDict_SetItem(dict, name, value);
  Py_DECREF(value);
  return rc;
}

// Each function's globals is the module dict. adapt_to_python3 is looked up in those globals, so
// it must already be bound when this runs. The dict entry under spec.name holds the wrapper, not
// the bare function.
int bind_module_functions(PyObject* dict) {
  for (const ModuleFunction& mf : kModuleFunctions) {
    PyObject* fn = new_function(&mf.spec, nullptr, nullptr, dict);
    if (!fn) return -1;
    if (mf.wrapped) {
      PyObject* adapt = lookup_global(g_names.adapt_to_python3);
      PyObject* wrapped = adapt ? PyObject_CallOneArg(adapt, fn) : nullptr;
      Py_XDECREF(adapt);
      // The bare function's reference is dropped on both paths; from here on, only the wrapper can
      // keep it alive.
      Py_DECREF(fn);
      if (!wrapped) return -1;
      fn = wrapped;
    }
    const int rc = PyDict_SetItemString(dict, mf.spec.name, fn);
    Py_DECREF(fn);
    if (rc < 0) return -1;
  }
  return 0;
}

// These are set as module attributes under the C names, which do not clash with the py_-prefixed
// names bound earlier.
int bind_c_callables(PyObject* module, PyObject* dict) {
  for (const CCallable& c : kCCallables) {
    PyObject* fn = new_function(&c.spec, nullptr, c.doc, dict);
    if (!fn) return -1;
    const int rc = PyObject_SetAttrString(module, c.attribute, fn);
    Py_DECREF(fn);
    if (rc < 0) return -1;
  }
  return 0;
}

// Returns a borrowed reference from the builtins dict, with the interpreter's own NameError text
// when the name is missing.
PyObject* builtin(const char* name) {
  PyObject* v = PyDict_GetItemString(PyModule_GetDict(g_builtins), name);
  if (!v) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
  return v;
}

// Steps 5 on; a failure gets a traceback entry naming the initialisation.
int bind_everything(PyObject* module, PyObject* dict) {
  // Registering under "cbridge" before the imports below means any import of cbridge made while
  // they load finds this module instead of loading it again.
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* present = PyDict_GetItemString(modules, "cbridge");
  if (!present && PyDict_SetItemString(modules, "cbridge", module) < 0) return -1;

  // object and property are borrowed and passed to bind_record_classes; super is only checked for
  // presence.
  PyObject* object = builtin("object");
  PyObject* property = object ? builtin("property") : nullptr;
  if (!property || !builtin("super")) return -1;

  PyObject* empty = nullptr;
  // Each step runs only if every earlier one succeeded. The order is the binding order: imports,
  // the two constants, record classes, utilities, module functions, __test__, then the C
  // callables.
  const bool ok = import_module(dict, "functools") == 0 && import_module(dict, "platform") == 0 &&
                  import_from(dict, "kq.constant", g_names.CSDK_OPERATE_SUCCESS) == 0 &&
                  import_from(dict, "kq.utils", g_names.kqsdklogger) == 0 &&
                  PyDict_SetItemString(dict, "IS_PY2", Py_False) == 0 &&
                  PyDict_SetItemString(dict, "IS_PY3", Py_True) == 0 &&
                  bind_record_classes(dict, object, property) == 0 && bind_utility_functions(dict) == 0 &&
                  bind_module_functions(dict) == 0 && (empty = PyDict_New()) != nullptr &&
                  PyDict_SetItemString(dict, "__test__", empty) == 0 && bind_c_callables(module, dict) == 0;
  // The dict holds its own reference to `empty`, so this one is dropped whether or not that step
  // ran.
  Py_XDECREF(empty);
  return ok ? 0 : -1;
}

// The Py_mod_exec step. It records the module process-wide, then runs the version check, string
// setup and all bindings, and undoes the globals on any failure.
int exec(PyObject* module) {
  if (g_module) {
    // Re-running exec on the module that create returned is a no-op; any other module object is
    // refused.
    if (g_module == module) return 0;
    PyErr_SetString(PyExc_RuntimeError,
                    "Module 'cbridge' has already been imported. Re-initialisation is not supported.");
    return -1;
  }
  // Set before binding, because the binding steps read g_module_dict for global lookups.
  g_module = Py_NewRef(module);
  PyObject* dict = PyModule_GetDict(module);
  g_module_dict = dict;
  // builtins is imported once and kept for the life of the process, including across a failed
  // exec.
  if (!g_builtins) g_builtins = PyImport_ImportModule("builtins");
  int rc = (g_builtins && PyModule_AddObjectRef(module, "__builtins__", g_builtins) == 0) ? 0 : -1;
  if (rc == 0) rc = check_version();
  // g_names must be filled before bind_everything uses entries such as CSDK_OPERATE_SUCCESS and
  // adapt_to_python3.
  if (rc == 0 && (init_names() < 0 || init_function_type() < 0)) {
    PyErr_SetString(PyExc_ImportError, "cbridge: the module strings cannot be initialised");
    rc = -1;
  }
  if (rc == 0 && bind_everything(module, dict) < 0) {
    // Adds a traceback frame named "init cbridge" at this file and line on top of the error
    // already set.
    _PyTraceback_Add("init cbridge", __FILE__, __LINE__);
    rc = -1;
  }
  // Clearing both globals lets a later import start again, rather than create handing back a
  // half-bound module.
  if (rc < 0) {
    Py_CLEAR(g_module);
    g_module_dict = nullptr;
  }
  return rc;
}

// Multi-phase initialisation: the import machinery calls create with the spec, then exec with the
// module create returned.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)}, {Py_mod_exec, reinterpret_cast<void*>(exec)}, {0, nullptr}};

// m_size 0 gives no per-module state; everything shared lives in the process-wide globals above.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "cbridge", nullptr, 0, nullptr, module_slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace cbridge

// PyModuleDef_Init returns the definition itself, and the import machinery then runs the two
// slots.
PyMODINIT_FUNC PyInit_cbridge(void) { return PyModuleDef_Init(&cbridge::module_def); }
