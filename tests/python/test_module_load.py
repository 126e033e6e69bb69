"""Loading cbridge: with the stand-in `kq` package, without it, with a
package that lacks a name, and what importing again does. Every case runs in
a fresh interpreter."""
import os
import sys

from conftest import run_python


def check(code, with_standin=True, args=()):
    r = run_python(code, with_standin=with_standin, args=args)
    assert r.returncode == 0, r.stderr
    return r


def test_loads_with_the_standin_package():
    r = check("import warnings; warnings.simplefilter('error')\n"
              "import cbridge, sys\n"
              "assert cbridge.CSDK_OPERATE_SUCCESS == 0 and cbridge.kqsdklogger.name == 'kqsdk'\n"
              "assert sys.modules['cbridge'] is cbridge\n"
              "assert cbridge.functools is sys.modules['functools'] and cbridge.platform is sys.modules['platform']\n"
              "print(cbridge.__file__)")
    # Beside libkq3-c.so, which it finds through its RUNPATH.
    assert os.path.exists(os.path.join(os.path.dirname(r.stdout.strip()), "libkq3-c.so"))


def test_without_the_host_package_the_import_fails():
    r = run_python("import cbridge", with_standin=False)
    assert r.returncode != 0
    assert "ModuleNotFoundError: No module named 'kq'" in r.stderr
    assert "init cbridge" in r.stderr


def test_a_missing_name_fails_and_a_later_import_starts_again(tmp_path):
    pkg = tmp_path / "kq"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    (pkg / "constant.py").write_text("OTHER = 1\n")
    (pkg / "utils.py").write_text("kqsdklogger = None\n")
    code = ("import sys\n"
            "sys.path.insert(0, sys.argv[1])\n"
            "try:\n"
            "    import cbridge\n"
            "except ImportError as e:\n"
            "    assert str(e) == 'cannot import name CSDK_OPERATE_SUCCESS', e\n"
            "else:\n"
            "    raise SystemExit('imported')\n"
            "import kq.constant\n"
            "kq.constant.CSDK_OPERATE_SUCCESS = 0\n"
            "import cbridge\n"
            "assert cbridge.CSDK_OPERATE_SUCCESS == 0 and cbridge.IS_PY3\n")
    check(code, with_standin=False, args=(str(tmp_path),))


def test_importing_again_gives_the_same_module():
    check("import sys, importlib, cbridge\n"
          "cbridge.marker = 1\n"
          "del sys.modules['cbridge']\n"
          "again = importlib.import_module('cbridge')\n"
          "assert again is cbridge and again.marker == 1\n"
          "del cbridge.py_kqi_run\n"
          "cbridge.__spec__.loader.exec_module(cbridge)\n"
          "assert not hasattr(cbridge, 'py_kqi_run')\n")


def test_a_second_interpreter_is_refused():
    check("import cbridge, _testcapi\n"
          "code = '''\n"
          "try:\n"
          "    import cbridge\n"
          "except ImportError as e:\n"
          "    assert 'Interpreter change detected' in str(e)\n"
          "    open(%r, 'w').write('refused')\n"
          "'''\n"
          "import tempfile, os\n"
          "path = os.path.join(tempfile.mkdtemp(), 'out')\n"
          "_testcapi.run_in_subinterp(code % path)\n"
          "assert open(path).read() == 'refused'\n")
