/*
 * Loads the vendor library with dlopen and looks up its seven entry points in a table of function
 * pointers. Each ILjmApi method first calls Check, which throws kNotLoaded unless the library and
 * all its functions were found. The method then forwards its arguments, passing std::string as a C
 * string. ProgramLjmLibrary keeps one instance for the whole program.
 */
#include "sensors/LjmLibrary.h"

#include <dlfcn.h>

#include <array>
#include <stdexcept>

namespace orb {

// The pointers stay null unless the constructor finds every function.
struct TLjmLibrary::TFunctions {
  int (*ListAll)(int, int, int*, int*, int*, int*, int*) = nullptr;
  int (*Open)(int, int, const char*, int*) = nullptr;
  int (*Close)(int) = nullptr;
  int (*eReadAddress)(int, int, int, double*) = nullptr;
  int (*eReadAddresses)(int, int, const int*, const int*, double*, int*) = nullptr;
  int (*eReadName)(int, const char*, double*) = nullptr;
  void (*ErrorToString)(int, char*) = nullptr;
};

namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F& function) {
  // dlsym returns a void*, and the cast turns it into the exact function-pointer type of the
  // field.
  function = reinterpret_cast<F>(dlsym(handle, name));
  return function != nullptr;
}

}  // namespace

TLjmLibrary::TLjmLibrary(const std::string& path) : FFunctions(std::make_unique<TFunctions>()) {
  // RTLD_NOW binds the library's undefined symbols at load time, so missing dependencies fail here
  // rather than at a later call. RTLD_LOCAL keeps the library's symbols from resolving other
  // libraries' references.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // FHandle stays null, so Loaded() is false and every call throws.
  if (handle == nullptr) return;
  TFunctions& f = *FFunctions;
  // The && chain stops at the first name that is not found.
  const bool all = Resolve(handle, "LJM_ListAll", f.ListAll) &&
                   Resolve(handle, "LJM_Open", f.Open) && Resolve(handle, "LJM_Close", f.Close) &&
                   Resolve(handle, "LJM_eReadAddress", f.eReadAddress) &&
                   Resolve(handle, "LJM_eReadAddresses", f.eReadAddresses) &&
                   Resolve(handle, "LJM_eReadName", f.eReadName) &&
                   Resolve(handle, "LJM_ErrorToString", f.ErrorToString);
  if (!all) {
    // Some but not all: released, and nothing of it is used.
    *FFunctions = TFunctions{};
    dlclose(handle);
    return;
  }
  // Set last, so FHandle is non-null only when all seven pointers are set, which is what Check
  // relies on.
  FHandle = handle;
}

TLjmLibrary::~TLjmLibrary() {
  if (FHandle != nullptr) dlclose(FHandle);
}

void TLjmLibrary::Check() const {
  if (FHandle == nullptr) throw std::runtime_error(kNotLoaded);
}

int TLjmLibrary::ListAll(int deviceType, int connectionType, int* numFound, int* deviceTypes,
                         int* connectionTypes, int* serialNumbers, int* ipAddresses) {
  Check();
  return FFunctions->ListAll(deviceType, connectionType, numFound, deviceTypes, connectionTypes,
                             serialNumbers, ipAddresses);
}

int TLjmLibrary::Open(int deviceType, int connectionType, const std::string& identifier,
                      int* handle) {
  Check();
  return FFunctions->Open(deviceType, connectionType, identifier.c_str(), handle);
}

int TLjmLibrary::Close(int handle) {
  Check();
  return FFunctions->Close(handle);
}

int TLjmLibrary::eReadAddress(int handle, int address, int type, double* value) {
  Check();
  return FFunctions->eReadAddress(handle, address, type, value);
}

int TLjmLibrary::eReadAddresses(int handle, int frames, const int* addresses, const int* types,
                                double* values, int* errorAddress) {
  Check();
  return FFunctions->eReadAddresses(handle, frames, addresses, types, values, errorAddress);
}

int TLjmLibrary::eReadName(int handle, const std::string& name, double* value) {
  Check();
  return FFunctions->eReadName(handle, name.c_str(), value);
}

std::string TLjmLibrary::ErrorToString(int errorCode) {
  Check();
  // The library writes at most 256 characters with the terminating zero.
  std::array<char, 256> text{};
  FFunctions->ErrorToString(errorCode, text.data());
  // Forces a terminating zero even if the library filled all 256 bytes.
  text.back() = '\0';
  return text.data();
}

ILjmApi& ProgramLjmLibrary() {
  // A local static, built at the first call with thread-safe initialisation and destroyed at
  // program exit.
  static TLjmLibrary library;
  return library;
}

}  // namespace orb
