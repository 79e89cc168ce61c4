"""Builds the tonalyx Python module with the project's CMake build.

pip install --no-build-isolation . configures the checkout with the module alone
(no desktop window, tests or benchmarks), builds its target and places the package and
its native part. TONALYX_PYTHON_BUILD=<folder> builds in that folder instead (one that an
earlier build configured keeps its options and what it has built).
"""

import os
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(here, "CMakeLists.txt"), encoding="utf-8") as cmake:
        for line in cmake:
            if line.startswith("project("):
                return line.split("VERSION")[1].split()[0]
    raise RuntimeError("CMakeLists.txt names no version")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("TONALYX_PYTHON_BUILD") or os.path.join(os.path.abspath(self.build_temp), "cmake")
        os.makedirs(build, exist_ok=True)
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call(["cmake", "-S", here, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                   "-DTONALYX_UI=OFF", "-DTONALYX_TESTS=OFF", "-DTONALYX_BENCH=OFF",
                                   "-DTONALYX_PYTHON=ON"])
        subprocess.check_call(["cmake", "--build", build, "--target", "tonalyx_python", "-j", str(os.cpu_count() or 2)])
        package = os.path.join(build, "python", "tonalyx")
        built = [name for name in os.listdir(package) if name.startswith("_tonalyx") and name.endswith(".so")]
        if len(built) != 1:
            raise RuntimeError("the build left %d native modules in %s" % (len(built), package))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(package, built[0]), target)


setup(
    name="tonalyx",
    version=project_version(),
    description="Chords, key, tuning and pitch-class shares of recorded music",
    license="GPL-3.0-or-later",
    packages=["tonalyx"],
    package_dir={"": "python"},
    ext_modules=[Extension("tonalyx._tonalyx", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Not build/: that is the project's own build folder.
    options={"build": {"build_base": "build-python"}},
    python_requires=">=3.9",
)
