"""Builds the extension quelltor._core with the project's own CMake build, so
that the package and `make test` compile the same sources with the same
flags; the pure files come from python/quelltor."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Quelltor VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DQUELLTOR_BUILD_TESTS=OFF", "-DQUELLTOR_BUILD_PYTHON=ON",
                        "-DQUELLTOR_PYTHON_EXECUTABLE=" + sys.executable], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(["cmake", "--build", build, "--target", "quelltor_python", "-j", jobs],
                       check=True)
        built = os.path.join(build, "python", "quelltor",
                             os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    packages=["quelltor"],
    package_dir={"": "python"},
    package_data={"quelltor": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("quelltor._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the CMake build of `make`, not inside it.
    options={"build": {"build_base": "build-python"},
             "egg_info": {"egg_base": "build-python"}},
    zip_safe=False,
)
