"""The type stubs `_core.pyi` and `_engine.pyi` describe exactly what the native modules offer."""

import ast
import inspect
import pathlib

import pytest

import quelt_redact
from quelt_redact import _core, _engine

MODULES = {"_core": _core, "_engine": _engine}
# Attributes of _core that its fixed __all__ leaves out.
OUTSIDE_ALL = {"_core": {"InternalError", "UniqueFakeError"}, "_engine": set()}

_KINDS = inspect.Parameter


def _stub_path(module):
    return pathlib.Path(quelt_redact.__file__).with_name(f"{module}.pyi")


def _stub_tree(module):
    return ast.parse(_stub_path(module).read_text(encoding="utf-8"))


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


# Parsed once: every test reads the same files.
DEFS = {module: _public_defs(_stub_tree(module)) for module in MODULES}


def _entries(kind):
    return [
        (module, name)
        for module, defs in DEFS.items()
        for name, node in defs.items()
        if isinstance(node, kind) and name not in OUTSIDE_ALL[module]
    ]


FUNCTIONS = _entries(ast.FunctionDef)
CLASSES = _entries(ast.ClassDef)


@pytest.mark.parametrize("module", MODULES)
def test_stub_ships_beside_the_module_with_py_typed(module):
    assert _stub_path(module).is_file()
    assert _stub_path(module).with_name("py.typed").is_file()


@pytest.mark.parametrize("module", MODULES)
def test_stub_names_equal_module_all_and_its_exceptions(module):
    names = set(DEFS[module])
    assert names - OUTSIDE_ALL[module] == set(MODULES[module].__all__)
    assert OUTSIDE_ALL[module] <= names


@pytest.mark.parametrize("module", MODULES)
def test_stub_classes_and_functions_match_runtime_kinds(module):
    for name, node in DEFS[module].items():
        obj = getattr(MODULES[module], name)
        assert isinstance(obj, type) == isinstance(node, ast.ClassDef), name


@pytest.mark.parametrize("module", MODULES)
def test_stub_leaves_descriptions_to_the_runtime_docstrings(module):
    # a second copy of each docstring would drift from the module's own
    documented = [
        f"{name}.{fn.name}" if fn is not node else name
        for name, node in DEFS[module].items()
        for fn in [node, *(_methods(node) if isinstance(node, ast.ClassDef) else [])]
        if ast.get_docstring(fn) is not None
    ]
    assert documented == []


def test_stub_exception_bases_match_runtime():
    for name in OUTSIDE_ALL["_core"]:
        node = DEFS["_core"][name]
        assert [b.id for b in node.bases] == [getattr(_core, name).__base__.__name__], name


@pytest.mark.parametrize("module, name", FUNCTIONS)
def test_function_signature_matches_runtime(module, name):
    node = DEFS[module][name]
    assert _stub_params(node) == _runtime_params(getattr(MODULES[module], name))


@pytest.mark.parametrize("module, name", CLASSES)
def test_class_signatures_match_runtime(module, name):
    node = DEFS[module][name]
    cls = getattr(MODULES[module], name)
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
    for module, name in CLASSES:
        cls = getattr(MODULES[module], name)
        declared = {fn.name for fn in _methods(DEFS[module][name])}
        public = {attr for attr in vars(cls) if not attr.startswith("_")}
        assert public <= declared, name


@pytest.mark.parametrize("module, name", CLASSES)
def test_final_in_stub_exactly_when_runtime_refuses_subclasses(module, name):
    node = DEFS[module][name]
    final = any(isinstance(d, ast.Name) and d.id == "final" for d in node.decorator_list)
    try:
        type("Sub", (getattr(MODULES[module], name),), {})
        subclassable = True
    except TypeError:
        subclassable = False
    assert final == (not subclassable)
