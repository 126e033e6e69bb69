// The record views: QuoteItemLikeDict2, TickLikeDict2, BarLikeDict2 and
// ObjectLikeDict2 wrap one mapping (slot `data`) and answer items and
// attributes from it, without copying it.
#include <deque>
#include <string>
#include <vector>

#include "convert.h"
#include "module_parts.h"

namespace cbridge {
namespace {

// The wrapped mapping, read from the slot itself: an instance without one
// raises AttributeError here instead of recursing through __getattr__.
PyObject* mapping_of(PyObject* self) { return PyObject_GenericGetAttr(self, g_names.data); }

// Reads through the mapping's own get method, so a key or attribute the mapping lacks yields
// whatever get returns for a missing key, not KeyError or AttributeError. The mapping is released
// whether or not the call succeeds.
PyObject* call_get(PyObject* self, PyObject* key) {
  PyObject* m = mapping_of(self);
  if (!m) return nullptr;
  PyObject* r = PyObject_CallMethodOneArg(m, g_names.get, key);
  Py_DECREF(m);
  return r;
}

// PyObject_SetAttr goes through the class's __setattr__, which is view_setattr. That function
// routes the name `data` to the slot, so the mapping is stored as given, with no copy.
PyObject* view_init(BridgeFunction*, PyObject* const* v) {
  if (PyObject_SetAttr(v[0], g_names.data, v[1]) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* view_get(BridgeFunction*, PyObject* const* v) { return call_get(v[0], v[1]); }

// Writes into the wrapped mapping itself, so the change also shows in the caller's mapping and in
// every view that wraps that mapping.
PyObject* view_setitem(BridgeFunction*, PyObject* const* v) {
  PyObject* m = mapping_of(v[0]);
  if (!m) return nullptr;
  const int rc = PyObject_SetItem(m, v[1], v[2]);
  Py_DECREF(m);
  if (rc < 0) return nullptr;
  Py_RETURN_NONE;
}

// PySequence_Contains gives -1 on error, otherwise 0 or 1; only the non-negative result is turned
// into a bool.
PyObject* view_contains(BridgeFunction*, PyObject* const* v) {
  PyObject* m = mapping_of(v[0]);
  if (!m) return nullptr;
  const int rc = PySequence_Contains(m, v[1]);
  Py_DECREF(m);
  if (rc < 0) return nullptr;
  return PyBool_FromLong(rc);
}

// Without it Python walks __getitem__(0), (1), ... until IndexError, which a
// mapping's get never raises: iteration and `in` would never end. The view
// iterates its mapping, as the mapping itself does.
PyObject* view_iter(BridgeFunction*, PyObject* const* v) {
  PyObject* m = mapping_of(v[0]);
  if (!m) return nullptr;
  PyObject* it = PyObject_GetIter(m);
  Py_DECREF(m);
  return it;
}

// compare_truth with Py_NE is nonzero when the name differs from `data`, and a negative result is
// treated as an error. Only `data` reaches the slot. Any other name, as in `t.price = 3`, becomes
// the mapping item "price", because v is passed on unchanged as (self, item, value).
PyObject* view_setattr(BridgeFunction*, PyObject* const* v) {
  const int other = compare_truth(v[1], g_names.data, Py_NE);
  if (other < 0) return nullptr;
  if (!other) {
    if (PyObject_GenericSetAttr(v[0], v[1], v[2]) < 0) return nullptr;
    Py_RETURN_NONE;
  }
  return view_setitem(nullptr, v);
}

// Used for __str__ and __repr__, so a view prints exactly as its mapping does.
PyObject* call_mapping_method(PyObject* self, PyObject* method) {
  PyObject* m = mapping_of(self);
  if (!m) return nullptr;
  PyObject* r = PyObject_CallMethodNoArgs(m, method);
  Py_DECREF(m);
  return r;
}

PyObject* view_str(BridgeFunction*, PyObject* const* v) { return call_mapping_method(v[0], g_names.str_); }
PyObject* view_repr(BridgeFunction*, PyObject* const* v) { return call_mapping_method(v[0], g_names.repr_); }

// Property bodies: the closure is the property's name.
PyObject* property_get(BridgeFunction* self, PyObject* const* v) { return call_get(v[0], self->closure); }
// Setter body: the closure holds the property's name, so `t.price = 3` stores 3 under "price" in
// the wrapped mapping.
PyObject* property_set(BridgeFunction* self, PyObject* const* v) {
  PyObject* m = mapping_of(v[0]);
  if (!m) return nullptr;
  const int rc = PyObject_SetItem(m, self->closure, v[1]);
  Py_DECREF(m);
  if (rc < 0) return nullptr;
  Py_RETURN_NONE;
}

// __getitem__ and __getattr__ share view_get, so `v.x` and `v["x"]` read the same entry.
// __getattr__ runs only after normal lookup fails, which is why properties and the slot are found
// first.
const FunctionSpec kInit{"__init__", "self,data", view_init};
const FunctionSpec kGetItem{"__getitem__", "self,item", view_get};
const FunctionSpec kSetItem{"__setitem__", "self,item,value", view_setitem};
const FunctionSpec kContains{"__contains__", "self,key", view_contains};
const FunctionSpec kGetAttr{"__getattr__", "self,item", view_get};
const FunctionSpec kSetAttr{"__setattr__", "self,item,value", view_setattr};
const FunctionSpec kStr{"__str__", "self", view_str};
const FunctionSpec kRepr{"__repr__", "self", view_repr};
const FunctionSpec kIter{"__iter__", "self", view_iter};

// Property specs are made per name at load and live as long as the process
// (function objects point at them); a deque never moves what it holds.
std::deque<FunctionSpec>* property_specs() {
  // Allocated with new and never freed, so the specs outlive static destruction and stay valid
  // while function objects still point at them.
  static auto* specs = new std::deque<FunctionSpec>();
  return specs;
}

// `writable` decides whether each property also gets a setter. `properties` lists the mapping keys
// exposed as attributes.
struct ClassDef {
  const char* name;
  std::vector<const FunctionSpec*> methods;
  std::vector<const char*> properties;
  bool writable;
};

PyObject* make_function(const FunctionSpec* spec, const std::string& class_name, PyObject* dict,
                        PyObject* closure = nullptr) {
  // The qualname is the class name joined to the spec name, for example "TickLikeDict2.__init__".
  const std::string qualname = class_name + "." + spec->name;
  return new_function(spec, qualname.c_str(), nullptr, dict, closure);
}

int add_property(PyObject* ns, const ClassDef& c, const char* name, PyObject* dict, PyObject* property) {
  auto* specs = property_specs();
  // push_back on a deque leaves the addresses of earlier elements valid, so taking &back() is
  // sound here and on the later push.
  specs->push_back(FunctionSpec{name, "self", property_get});
  const FunctionSpec* getter_spec = &specs->back();
  PyObject* key = PyUnicode_InternFromString(name);
  if (!key) return -1;
  // The interned name is both the namespace key and the closure, which the getter and setter read
  // as self->closure.
  PyObject* getter = make_function(getter_spec, c.name, dict, key);
  PyObject* prop = getter ? PyObject_CallOneArg(property, getter) : nullptr;
  Py_XDECREF(getter);
  int rc = prop ? PyObject_SetItem(ns, key, prop) : -1;
  Py_XDECREF(prop);
  if (rc == 0 && c.writable) {
    specs->push_back(FunctionSpec{name, "self,value", property_set});
    PyObject* setter = make_function(&specs->back(), c.name, dict, key);
    // Mirrors the `@x.setter` decorator: the read-only property stored above is read back, and its
    // setter() copy replaces it under the same key.
    PyObject* current = setter ? PyObject_GetItem(ns, key) : nullptr;
    PyObject* replaced = current ? PyObject_CallMethod(current, "setter", "O", setter) : nullptr;
    rc = replaced ? PyObject_SetItem(ns, key, replaced) : -1;
    Py_XDECREF(replaced);
    Py_XDECREF(current);
    Py_XDECREF(setter);
  }
  Py_DECREF(key);
  return rc;
}

int set_item(PyObject* mapping, const char* key, PyObject* value) {
  PyObject* k = PyUnicode_InternFromString(key);
  if (!k) return -1;
  const int rc = PyObject_SetItem(mapping, k, value);
  Py_DECREF(k);
  return rc;
}

// Builds the class the way a class statement does. It takes the metaclass of `object` (type), gets
// a namespace from __prepare__, fills it, then calls meta(name, bases, ns). Each step runs only
// while rc is 0, and every object is released with Py_XDECREF because any of them may be null.
int make_class(const ClassDef& c, PyObject* dict, PyObject* object, PyObject* property) {
  PyObject* name = PyUnicode_FromString(c.name);
  PyObject* bases = name ? PyTuple_Pack(1, object) : nullptr;
  PyObject* meta = bases ? reinterpret_cast<PyObject*>(Py_TYPE(object)) : nullptr;
  PyObject* ns = meta ? PyObject_CallMethod(meta, "__prepare__", "OO", name, bases) : nullptr;
  int rc = ns ? 0 : -1;
  PyObject* slots = nullptr;
  PyObject* module = nullptr;
  if (rc == 0) {
    // __slots__ holds only `data`, so instances have no __dict__. The one generic attribute write
    // view_setattr makes is to that slot.
    slots = Py_BuildValue("[O]", g_names.data);
    // __module__ is set so the class reports itself as part of cbridge.
    module = PyUnicode_FromString("cbridge");
    rc = (slots && module && set_item(ns, "__module__", module) == 0 &&
          set_item(ns, "__qualname__", name) == 0 && set_item(ns, "__slots__", slots) == 0)
             ? 0
             : -1;
  }
  // The rc test in the loop condition stops at the first method that fails, leaving its exception
  // set.
  for (size_t i = 0; rc == 0 && i < c.methods.size(); ++i) {
    PyObject* fn = make_function(c.methods[i], c.name, dict);
    rc = fn ? set_item(ns, c.methods[i]->name, fn) : -1;
    Py_XDECREF(fn);
  }
  // Properties go in after the methods, so a property of the same name would take the method's
  // place in the namespace.
  for (size_t i = 0; rc == 0 && i < c.properties.size(); ++i) rc = add_property(ns, c, c.properties[i], dict, property);
  if (rc == 0) {
    PyObject* cls = PyObject_CallFunctionObjArgs(meta, name, bases, ns, nullptr);
    // The finished class is stored in dict under its name; rc takes PyDict_SetItem's 0 or -1.
    rc = cls ? PyDict_SetItem(dict, name, cls) : -1;
    Py_XDECREF(cls);
  }
  Py_XDECREF(module);
  Py_XDECREF(slots);
  Py_XDECREF(ns);
  Py_XDECREF(bases);
  Py_XDECREF(name);
  return rc;
}

}  // namespace

// Builds the four classes in the order listed. The first failure returns -1 with its exception
// set, and classes already made stay in dict.
int bind_record_classes(PyObject* dict, PyObject* object, PyObject* property) {
  // __iter__ and, where the class had none, __contains__ follow the methods
  // the classes always had; see view_iter.
  const ClassDef classes[] = {
      {"QuoteItemLikeDict2",
       {&kInit, &kGetItem, &kSetItem, &kGetAttr, &kSetAttr, &kStr, &kRepr, &kIter, &kContains},
       {"bid_p", "bid_v", "ask_p", "ask_v"},
       false},
      {"TickLikeDict2",
       {&kInit, &kGetItem, &kSetItem, &kGetAttr, &kSetAttr, &kStr, &kRepr, &kIter, &kContains},
       {"quotes", "symbol", "created_at", "price", "open", "high", "low", "cum_volume", "cum_amount", "cum_position",
        "last_amount", "last_volume", "trade_type", "receive_local_time"},
       true},
      {"BarLikeDict2",
       {&kInit, &kGetItem, &kSetItem, &kContains, &kGetAttr, &kSetAttr, &kStr, &kRepr, &kIter},
       {"symbol", "eob", "bob", "open", "close", "high", "low", "volume", "amount", "pre_close", "position",
        "frequency", "receive_local_time"},
       true},
      {"ObjectLikeDict2",
       {&kInit, &kGetItem, &kGetAttr, &kSetItem, &kSetAttr, &kStr, &kRepr, &kIter, &kContains},
       {},
       false},
  };
  for (const ClassDef& c : classes)
    if (make_class(c, dict, object, property) < 0) return -1;
  return 0;
}

}  // namespace cbridge
