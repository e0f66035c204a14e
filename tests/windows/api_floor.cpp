// Must not compile at the build's Windows floor: SetProcessMitigationPolicy
// came with Windows 8. The build test that compiles this expects the
// compiler to refuse it, which shows that the floor is in force.
#include <windows.h>

int main() {
  PROCESS_MITIGATION_DEP_POLICY dep{};
  return SetProcessMitigationPolicy(ProcessDEPPolicy, &dep, sizeof dep) ? 0 : 1;
}
