"""Builds trelvash._core with the project's CMake (the core and the module, no window) for
`pip install .`; the package's metadata is in pyproject.toml.

The build folder is build/python under the project's root (TRELVASH_PYTHON_BUILD_DIR says
another), kept between installs so that a second install builds only what changed; ccache is
used where it is installed. CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (default 3)."""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.environ.get("TRELVASH_PYTHON_BUILD_DIR", os.path.join(ROOT, "build", "python"))
        configure = [
            "cmake", "-S", ROOT, "-B", build_dir,
            "-DTRELVASH_BUILD_PYTHON=ON", "-DTRELVASH_BUILD_GUI=OFF", "-DTRELVASH_BUILD_TESTS=OFF",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        env = dict(os.environ)
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
            env.setdefault("CCACHE_BASEDIR", ROOT)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "3")
        subprocess.run(configure, check=True, env=env, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build_dir, "--target", "trelvash_python"],
                       check=True, env=env)
        built = os.path.join(build_dir, "python", os.path.basename(self.get_ext_filename("_core")))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("trelvash._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
