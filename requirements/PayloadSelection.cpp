#include "requirements/PayloadSelection.h"

#include "launch/Arguments.h"
#include "package/PackageMessage.h"
#include "run/Paths.h"

namespace loader {
namespace {

// "/32" anywhere among the arguments after the loader's path, exactly so.
bool Wants32BitBuild(const TArguments& arguments) {
  for (int32_t i = arguments.Count(); i >= 1; --i) {
    if (ExactEquals(arguments.At(i), "/32")) return true;
  }
  return false;
}

[[noreturn]] void RefuseArchitecture(platform::Handle file, const PackageHeader& header) {
  ShowPackageMessage(file, header.ArchitectureMessage(), platform::AnsiString());
}

}  // namespace

bool Is64BitWindows() {
  // Windows before XP SP2 lacks IsWow64Process, and those are all 32-bit.
  void* address = KernelFunction("IsWow64Process");
  if (address == nullptr) return false;
  const auto isWow64Process = reinterpret_cast<platform::IsWow64ProcessFunction>(address);
  int32_t wow64 = 0;
  if (isWow64Process(platform::GetCurrentProcess(), &wow64) == 0) return false;
  return wow64 != 0;
}

PayloadDescriptor SelectPayload(platform::Handle file, const PackageHeader& header, const TArguments& arguments) {
  const PayloadDescriptor payload32 = header.Payload32();
  const PayloadDescriptor payload64 = header.Payload64();

  // No 32-bit build: the 64-bit one, taken as it stands, or nothing.
  if (payload32.FileOffset == 0) {
    if (!Is64BitWindows()) RefuseArchitecture(file, header);
    return payload64;
  }
  if (payload64.FileOffset == kRefuse64BitWindows) {
    if (Is64BitWindows()) RefuseArchitecture(file, header);
    return payload32;
  }
  if (payload64.FileOffset == 0) return payload32;
  if (Wants32BitBuild(arguments)) return payload32;
  return Is64BitWindows() ? payload64 : payload32;
}

}  // namespace loader
