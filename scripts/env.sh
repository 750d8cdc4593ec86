# Shared by the scripts: where to build, and the loopback servers that stand
# in for the deployment environments in tests, benchmarks and the demo.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VLRV2_TEST_PRODUCTION_URL="http://127.0.0.1:47801"
VLRV2_TEST_STAGING_URL="http://127.0.0.1:47802/staging"
VLRV2_TEST_DEVELOPMENT_URL="http://127.0.0.1:47803"
loopback_cmake_args=(
  -DVLRV2_PRODUCTION_URL="$VLRV2_TEST_PRODUCTION_URL"
  -DVLRV2_STAGING_URL="$VLRV2_TEST_STAGING_URL"
  -DVLRV2_DEVELOPMENT_URL="$VLRV2_TEST_DEVELOPMENT_URL"
)
jobs="$(nproc 2>/dev/null || echo 2)"
# A compiler cache, when installed, makes rebuilds of the same tree cheap;
# without one the launcher is cleared, so a build tree made with it still
# configures.
if command -v ccache >/dev/null 2>&1; then
  launcher_cmake_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  launcher_cmake_args=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
