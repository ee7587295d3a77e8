"""Module frame: registration order, the exception class, argument conversion."""
import ast
import concurrent.futures
import ctypes
import importlib.util
import inspect
import multiprocessing
import pickle
import pydoc
import re
import sys
import weakref

import pytest

import varnok
from varnok import _varnok

CLASSES = """Material Geometry Section SolvedSection GeometricResults PlasticResults
WarpingResults StressResult PointStress MaterialRegion CompoundGeometry CompositeSection
CompositeSolvedSection CompositeResults CompositeWarpingResults YieldMoments RegionStress
CompositeStressResult CompositePointStress Mesh ThinWallSection ThinWallResults WallStress
WarpingField ConcreteMaterial PiecewiseCubic SteelMaterial ConcreteSection UltimateResult
MomentCurvature MomentInteraction BiaxialDiagram StressState SlsStressVerdict ShearVerdict
PrincipalStressVerdict CrackWidth SimplifiedCrackVerdict SizingResult SizingTarget
Sollicitation CombinedAction EffortVerdict JustificationResult SizingOptions ReinfZone
ZoneSizingResult Disposition WallMode Governing MemberKind DiameterCatalogue LitsSpec
PlacementRules ZoneSpec BarLayout PlacementResult ExposureClass StrandMaterial StructuralSteel
PrestressState Reconciliation PrestressDecomposition BrittleFailureVerdict FatigueVerdict
CoverZoneVerdict Pivot3Verdict TimeDependent PrestressLosses""".split()

FUNCTIONS = {
    "relaxation_loss": "(class_, /, sigma_pi, f_pk, t_hours)",
    "transform_effort": "(n, mx, my, x0, y0, angle)",
    "import_dxf": "(path, arc_segments=64, merge_tol=1e-6, unit_scale=None)",
    "import_dxf_composite": "(path, layer_materials, arc_segments=64, merge_tol=1e-6, unit_scale=None)",
    "import_gmsh": "(path)",
    "crack_width": "(sigma_s, cover, bar_dia, rho_p_eff, f_ct_eff, alpha_e, e_s=200000.0, kt=0.4, w_max=0.3)",
    "simplified_crack": "(sigma_s, w_max)",
    "v_rd_c": "(c_rdc, k, rho_l, f_ck, sigma_cp=0.0, b_w=1000.0, d=1.0, k1=0.15, v_min=0.0)",
    "v_rd_s": "(asw_s, z, f_ywd, cot_theta, cot_alpha=0.0, sin_alpha=1.0)",
    "v_rd_max": "(alpha_cw, b_w, z, nu1, f_cd, cot_theta, cot_alpha=0.0)",
    "xi_1": "(xi, phi_s, phi_p)",
    "xi_bond": "(kind, pre_tensioned=False, high_strength=False)",
    "crack_control_min_as": "(kc, k, fct_eff, act, sigma_s)",
    "crack_control_k": "(h)",
}

LIBRARY = """rectangular_section circular_section circular_section_by_area elliptical_section
triangular_section cruciform_section i_section channel_section tee_section i_section_asymmetric
tee_encorbellement angle_section rectangular_hollow_section circular_hollow_section
elliptical_hollow_section cee_section zed_section bulb_section box_girder_section caisson_section
points_droite points_arc points_cercle""".split()

MODULE_DEFAULTS = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_attributes_stand_in_the_published_order():
    names = [n for n in vars(_varnok) if n not in MODULE_DEFAULTS]
    expected = ["__version__", "VarnokError"] + CLASSES + list(FUNCTIONS) + ["library"]
    present = [n for n in expected if n in names]
    assert names == present, "unknown or misplaced attributes"
    assert names[:2] == ["__version__", "VarnokError"] and names[-1] == "library"


def test_version_and_docstring():
    assert _varnok.__version__ == "0.1.1" == varnok.__version__
    assert _varnok.__doc__ == "The `varnok._varnok` compiled extension module."


def test_library_submodule_is_the_one_in_sys_modules():
    lib = _varnok.library
    assert sys.modules["varnok._varnok.library"] is lib
    assert lib.__name__ == "library"
    names = [n for n in vars(lib) if n not in MODULE_DEFAULTS]
    assert names == [n for n in LIBRARY if n in names]
    for n in LIBRARY:
        assert not hasattr(_varnok, n)


def test_function_text_signatures():
    for name, sig in FUNCTIONS.items():
        if hasattr(_varnok, name):
            assert getattr(_varnok, name).__text_signature__ == sig


_SQUARE = [[(0, 0), (1, 0), (1, 1), (0, 1)]]


def _text_signature(text, bound=False):
    """The signature a text signature stands for: `$self` is the instance, given by
    position; a bound method has no `self`."""
    tree = ast.parse(f"def f{text.replace('$self', 'self')}: pass").body[0].args
    params = []
    plain = tree.posonlyargs + tree.args
    defaults = [inspect.Parameter.empty] * (len(plain) - len(tree.defaults)) + tree.defaults
    for i, (arg, default) in enumerate(zip(plain, defaults)):
        kind = (inspect.Parameter.POSITIONAL_ONLY if i < len(tree.posonlyargs) or text.startswith("($self")
                and i == 0 else inspect.Parameter.POSITIONAL_OR_KEYWORD)
        value = default if default is inspect.Parameter.empty else ast.literal_eval(default)
        params.append(inspect.Parameter(arg.arg, kind, default=value))
    assert not (tree.vararg or tree.kwonlyargs or tree.kwarg), text
    if bound:
        assert text.startswith("($self"), text
        params = params[1:]
    return inspect.Signature(params)


def _public_callables():
    """(name, callable, text signature) for every public function, static method,
    method (unbound and bound) and constructor of the module and its library."""
    modules = [("", _varnok), ("library.", _varnok.library)]
    for prefix, module in modules:
        for name, value in vars(module).items():
            if name.startswith("_") or not callable(value) or isinstance(value, type) and issubclass(
                    value, BaseException):
                continue
            if not isinstance(value, type):
                yield prefix + name, value, value.__text_signature__
                continue
            if value.__text_signature__ is not None:
                yield name, value, value.__text_signature__
            for attr, member in vars(value).items():
                if attr.startswith("_") or isinstance(member, property):
                    continue
                unbound = getattr(value, attr)
                yield f"{name}.{attr}", unbound, unbound.__text_signature__
                if type(member).__name__ == "instancemethod":
                    # Any object stands in for the instance: binding does not check it.
                    yield f"{name}().{attr}", member.__get__(object()), "bound" + unbound.__text_signature__


@pytest.mark.parametrize("name, fn, text", list(_public_callables()), ids=lambda x: x if isinstance(x, str) else "")
def test_tools_read_every_signature_as_its_text_signature(name, fn, text):
    # A bound method keeps its first real parameter, one without parameters can be
    # read, and no parameter is named `class`.
    assert text is not None, name
    bound = text.startswith("bound")
    expected = _text_signature(text.removeprefix("bound"), bound)
    assert inspect.signature(fn) == expected, name


def test_bound_methods_of_a_real_instance_show_their_parameters():
    g = _varnok.Geometry(_SQUARE)
    assert str(inspect.signature(g.rotate)) == "(angle, origin=None)"
    assert str(inspect.signature(g.contours)) == "()"
    assert str(inspect.signature(_varnok.Geometry.rotate)) == "(self, /, angle, origin=None)"
    assert _varnok.Geometry.rotate.__qualname__ == "Geometry.rotate"
    assert g.shift(1, 2).bounds == (1.0, 2.0, 2.0, 3.0)
    assert _varnok.Geometry.shift(g, dx=1, dy=2).bounds == (1.0, 2.0, 2.0, 3.0)
    assert "rotate(angle, origin=None) method of" in pydoc.render_doc(g.rotate, renderer=pydoc.plaintext)


def test_exception_identity():
    err = _varnok.VarnokError
    assert issubclass(err, Exception)
    assert err.__name__ == "VarnokErrorPy" and err.__module__ == "_varnok"
    assert err.__doc__ == (
        "Error raised by the Varnok engine (degenerate geometry, meshing failure, "
        "singular warping system, out-of-domain point sample)."
    )


# The user stress-strain law is open to subclasses.
OPEN_CLASSES = {"PiecewiseCubic"}


@pytest.mark.parametrize("cls", [c for c in CLASSES if hasattr(_varnok, c)])
def test_classes_are_final_and_without_instance_dict(cls):
    t = getattr(_varnok, cls)
    assert t.__name__ == cls
    if cls in OPEN_CLASSES:
        assert type("Sub", (t,), {}).__mro__[1] is t
    else:
        with pytest.raises(TypeError):
            type("Sub", (t,), {})
    assert t.__dictoffset__ == 0 and t.__weakrefoffset__ == 0


@pytest.mark.parametrize("make, name", [
    (lambda: _varnok.Material("steel", 200000, 0.3, 355, 7.85e-6), "Material"),
    (lambda: _varnok.Geometry([[(0, 0), (1, 0), (1, 1)]]), "Geometry"),
])
def test_instances_cannot_be_weakly_referenced(make, name):
    obj = make()
    # The type name in messages is the bare class name.
    with pytest.raises(TypeError, match=f"^cannot create weak reference to '{name}' object$"):
        weakref.ref(obj)
    with pytest.raises(TypeError, match=f"for \\|: '{name}' and 'int'$"):
        obj | 3
    with pytest.raises(AttributeError):
        obj.__dict__
    del obj  # deallocation with the slot closed


@pytest.mark.parametrize("cls", [c for c in CLASSES if hasattr(_varnok, c)])
def test_new_alone_never_leaves_an_empty_instance(cls):
    # The bare instance must not hand its methods uninitialised memory (a crash).
    t = getattr(_varnok, cls)
    try:
        obj = t.__new__(t)
    except TypeError:
        return
    for name in dir(obj):  # a constructor without required arguments: a whole object
        getattr(obj, name)


def test_new_builds_the_whole_object():
    g = _varnok.Geometry.__new__(_varnok.Geometry, [[(0, 0), (2, 0), (2, 2)]])
    assert g.area == 2.0
    with pytest.raises(TypeError):  # no initialiser of its own: built once
        g.__init__([[(0, 0), (5, 0), (5, 5)]])
    assert g.area == 2.0
    m = _varnok.Material.__new__(_varnok.Material, "s", 1, 0.25, 2, 3)
    assert (m.name, m.shear_modulus) == ("s", 0.4)
    with pytest.raises(TypeError):
        _varnok.Geometry.__new__(_varnok.Material, [[(0, 0), (2, 0), (2, 2)]])


def test_constructor_signature_and_classes_without_constructor():
    assert str(inspect.signature(_varnok.Geometry)) == "(outers, holes=None)"
    assert str(inspect.signature(_varnok.Material)) == (
        "(name, elastic_modulus, poissons_ratio, yield_strength, density)")
    with pytest.raises(TypeError, match="^cannot create 'SolvedSection' instances$"):
        _varnok.SolvedSection()


# Twins written in Python: the interpreter's own wording for their calls is the
# wording every function and method of the module must give.
class Geometry:
    def __new__(cls, outers, holes=None):
        return super().__new__(cls)

    def shift(self, dx, dy): ...
    def rotate(self, angle, origin=None): ...
    def contours(self): ...


def import_gmsh(path): ...
def v_rd_s(asw_s, z, f_ywd, cot_theta, cot_alpha=0.0, sin_alpha=1.0): ...
def i_section(d, b, t_f, t_w, r, n_r): ...


@pytest.mark.parametrize("call", [
    lambda G: G(_SQUARE).shift(1),
    lambda G: G(_SQUARE).shift(),
    lambda G: G(_SQUARE).shift(1, 2, 3),
    lambda G: G(_SQUARE).shift(1, 2, x=3),
    lambda G: G(_SQUARE).shift(1, dx=2),
    lambda G: G(_SQUARE).shift(dy=1),
    lambda G: G(_SQUARE).rotate(1, 2, 3),
    lambda G: G(_SQUARE).rotate(origin=1),
    lambda G: G(_SQUARE).contours(1),
    lambda G: G.shift(),
    lambda G: G(),
    lambda G: G(_SQUARE, None, 3),
    lambda G: G(_SQUARE, x=1),
    lambda G: G(holes=None),
])
def test_method_calls_are_worded_as_the_interpreter_words_them(call):
    with pytest.raises(TypeError) as twin:
        call(Geometry)
    with pytest.raises(TypeError) as real:
        call(_varnok.Geometry)
    assert str(real.value) == str(twin.value)


@pytest.mark.parametrize("name, args, kwargs", [
    ("import_gmsh", (), {}),
    ("import_gmsh", ("a", "b"), {}),
    ("import_gmsh", (), {"file": "a"}),
    ("v_rd_s", (1, 2), {}),
    ("v_rd_s", (1, 2, 3, 4, 5, 6, 7), {}),
    ("v_rd_s", (1, 2, 3, 4), {"z": 2}),
    ("i_section", (1,), {}),
    ("i_section", (1, 2, 3), {"n_r": 4}),
    ("i_section", (1, 2, 3, 4, 5, 6, 7), {}),
])
def test_function_calls_are_worded_as_the_interpreter_words_them(name, args, kwargs):
    twin = globals()[name]
    real = getattr(_varnok.library, name, None) or getattr(_varnok, name, None)
    if real is None:
        pytest.skip(f"{name} is not built yet")
    with pytest.raises(TypeError) as expected:
        twin(*args, **kwargs)
    with pytest.raises(TypeError) as got:
        real(*args, **kwargs)
    assert str(got.value) == str(expected.value)


def _callables():
    """Every function, static method, method and constructor the module publishes."""
    for name in FUNCTIONS:
        if hasattr(_varnok, name):
            yield name, getattr(_varnok, name)
    for name in LIBRARY:
        yield f"library.{name}", getattr(_varnok.library, name)
    for cls in CLASSES:
        t = getattr(_varnok, cls, None)
        if t is None:
            continue
        yield cls, t
        for attr, value in vars(t).items():
            if type(value).__name__ in ("instancemethod", "staticmethod") and attr != "__new__":
                yield f"{cls}.{attr}", getattr(t, attr)


@pytest.mark.parametrize("name, fn", list(_callables()), ids=lambda x: x if isinstance(x, str) else "")
def test_every_call_with_too_many_arguments_gets_the_interpreter_wording(name, fn):
    # The overload listing of the binding library named `__init__` and listed types.
    with pytest.raises(TypeError) as info:
        fn(*[None] * 40)
    text = str(info.value)
    if isinstance(fn, type) and text == f"cannot create '{name}' instances":
        return
    given = 41 if isinstance(fn, type) else 40  # a constructor counts the class, as `__new__` does
    assert re.fullmatch(rf"[\w.]+\(\) takes (from \d+ to )?\d+ positional arguments? but {given} were given",
                        text), text
    with pytest.raises(TypeError, match=r"\(\) got an unexpected keyword argument 'no_such_keyword'$"):
        fn(no_such_keyword=1)


def test_a_method_given_a_foreign_instance_is_worded_as_a_descriptor():
    with pytest.raises(TypeError, match="^descriptor 'shift' for 'Geometry' objects doesn't apply "
                                        "to a 'int' object$"):
        _varnok.Geometry.shift(5, 1, 2)


def test_operators_called_with_a_wrong_count_raise():
    g = _varnok.Geometry(_SQUARE)
    with pytest.raises(TypeError, match=r"^Geometry.__or__\(\) missing 1 required positional"):
        g.__or__()
    assert g.__or__(3) is NotImplemented


def test_module_definition_has_one_execution_slot_and_its_docstring():
    # PyModuleDef as the interpreter lays it out: the base (object head, m_init,
    # m_index, m_copy), then name, doc, size, methods, slots.
    class Definition(ctypes.Structure):
        _fields_ = [("refcnt", ctypes.c_ssize_t), ("type", ctypes.c_void_p),
                    ("init", ctypes.c_void_p), ("index", ctypes.c_ssize_t), ("copy", ctypes.c_void_p),
                    ("name", ctypes.c_char_p), ("doc", ctypes.c_char_p), ("size", ctypes.c_ssize_t),
                    ("methods", ctypes.c_void_p), ("slots", ctypes.c_void_p)]

    class Slot(ctypes.Structure):
        _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]

    lib = ctypes.PyDLL(_varnok.__file__)
    lib.PyInit__varnok.restype = ctypes.c_void_p
    definition = Definition.from_address(lib.PyInit__varnok())
    assert definition.name == b"_varnok"
    assert definition.doc == b"The `varnok._varnok` compiled extension module."
    assert (definition.size, definition.methods) == (0, None)
    slots = (Slot * 2).from_address(definition.slots)
    py_mod_exec = 2
    assert slots[0].slot == py_mod_exec and slots[0].value
    assert (slots[1].slot, slots[1].value) == (0, None)


def test_a_second_import_of_the_file_gives_the_same_objects():
    spec = importlib.util.find_spec("varnok._varnok")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again is not _varnok and again.__doc__ == _varnok.__doc__
    assert again.Geometry is _varnok.Geometry and again.library is _varnok.library
    assert again.VarnokError is _varnok.VarnokError


def _degenerate_ring():
    return varnok.Geometry([[(0, 0), (1, 0)]])


def test_error_survives_pickling_with_its_message_and_notes():
    err = varnok.VarnokError("degenerate polygon: contour has 2 vertices (minimum 3)")
    err.add_note("while processing 'outers'")
    back = pickle.loads(pickle.dumps(err))
    assert type(back) is varnok.VarnokError
    assert back.args == err.args and back.__notes__ == err.__notes__


def test_error_raised_in_a_worker_process_reaches_the_parent_as_itself():
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("fork")) as pool:
        with pytest.raises(varnok.VarnokError, match="^degenerate polygon: contour has 2 vertices"):
            pool.submit(_degenerate_ring).result()


@pytest.mark.parametrize("cls", [c for c in CLASSES if hasattr(_varnok, c)])
def test_attributes_without_a_docstring_have_none(cls):
    for name, value in vars(getattr(_varnok, cls)).items():
        if isinstance(value, property):
            assert value.__doc__ != "", f"{cls}.{name}"
