"""The type stub `_core.pyi` describes exactly what the native module offers."""

import ast
import inspect
import pathlib

import pytest

import quelt_redact
from quelt_redact import _core

STUB = pathlib.Path(quelt_redact.__file__).with_name("_core.pyi")
# Declared in the stub for documentation, but created lazily and never set on the module.
STUB_ONLY = {"InternalError"}

_KINDS = inspect.Parameter


def _stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def _public_defs(tree):
    return {
        node.name: node
        for node in tree.body
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and not node.name.startswith("_")
    }


def _stub_params(fn: ast.FunctionDef):
    """(name, kind, default) triples of a stub function; default is inspect's `empty` when absent."""
    a = fn.args
    out = []
    positional = a.posonlyargs + a.args
    defaults = [_KINDS.empty] * (len(positional) - len(a.defaults)) + list(a.defaults)
    for i, (arg, default) in enumerate(zip(positional, defaults)):
        kind = _KINDS.POSITIONAL_ONLY if i < len(a.posonlyargs) else _KINDS.POSITIONAL_OR_KEYWORD
        out.append((arg.arg, kind, default))
    if a.vararg:
        out.append((a.vararg.arg, _KINDS.VAR_POSITIONAL, _KINDS.empty))
    for arg, default in zip(a.kwonlyargs, a.kw_defaults):
        out.append((arg.arg, _KINDS.KEYWORD_ONLY, _KINDS.empty if default is None else default))
    if a.kwarg:
        out.append((a.kwarg.arg, _KINDS.VAR_KEYWORD, _KINDS.empty))
    return [
        (name, kind, default if default is _KINDS.empty else ast.literal_eval(default))
        for name, kind, default in out
    ]


def _runtime_params(obj, drop_self=False):
    params = list(inspect.signature(obj).parameters.values())
    if drop_self:
        params = params[1:]
    return [(p.name, p.kind, p.default) for p in params]


def _methods(cls_node: ast.ClassDef):
    for node in cls_node.body:
        if isinstance(node, ast.FunctionDef):
            yield node


def _is_property(fn: ast.FunctionDef):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list)


# Parsed once: every test reads the same file.
DEFS = _public_defs(_stub_tree())


def test_stub_ships_beside_the_module_with_py_typed():
    assert STUB.is_file()
    assert STUB.with_name("py.typed").is_file()


def test_stub_names_equal_module_all():
    names = set(DEFS)
    assert names - STUB_ONLY == set(_core.__all__)
    assert STUB_ONLY <= names


def test_stub_classes_and_functions_match_runtime_kinds():
    for name, node in DEFS.items():
        if name in STUB_ONLY:
            continue
        obj = getattr(_core, name)
        assert isinstance(obj, type) == isinstance(node, ast.ClassDef), name


FUNCTIONS = [name for name, node in DEFS.items() if isinstance(node, ast.FunctionDef)]
CLASSES = [name for name, node in DEFS.items() if isinstance(node, ast.ClassDef) and name not in STUB_ONLY]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_signature_matches_runtime(name):
    node = DEFS[name]
    assert _stub_params(node) == _runtime_params(getattr(_core, name))


@pytest.mark.parametrize("name", CLASSES)
def test_class_signatures_match_runtime(name):
    node = DEFS[name]
    cls = getattr(_core, name)
    for fn in _methods(node):
        if fn.name == "__init__":
            assert _stub_params(fn)[1:] == _runtime_params(cls), f"{name}()"
        elif _is_property(fn):
            # A read-only attribute of a native type is a getset descriptor.
            assert hasattr(inspect.getattr_static(cls, fn.name), "__get__"), f"{name}.{fn.name}"
        elif not fn.name.startswith("__"):
            assert hasattr(cls, fn.name), f"{name}.{fn.name} is missing at runtime"
            # The receiver is positional-only at runtime ($self); only the parameters after it count.
            stub = _stub_params(fn)[1:]
            assert stub == _runtime_params(getattr(cls, fn.name), drop_self=True), f"{name}.{fn.name}"


def test_runtime_methods_are_all_in_stub():
    for name in CLASSES:
        cls = getattr(_core, name)
        declared = {fn.name for fn in _methods(DEFS[name])}
        public = {attr for attr in vars(cls) if not attr.startswith("_")}
        assert public <= declared, name


@pytest.mark.parametrize("name", CLASSES)
def test_final_in_stub_exactly_when_runtime_refuses_subclasses(name):
    node = DEFS[name]
    final = any(isinstance(d, ast.Name) and d.id == "final" for d in node.decorator_list)
    try:
        type("Sub", (getattr(_core, name),), {})
        subclassable = True
    except TypeError:
        subclassable = False
    assert final == (not subclassable)
