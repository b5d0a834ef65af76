// A stand-in for the data-acquisition module's vendor library: the demo
// identifier "-2" opens a module whose AIN k reads k + 0.5 V; a read error
// can be set. Built once with all seven functions and once without
// LJM_eReadName (FAKE_LJM_SIX), to check that such a library is refused.

#include <cstdio>
#include <cstring>

namespace {
int gReadError = 0;
int gErrorAddress = -1;
constexpr int kHandle = 7;
}  // namespace

extern "C" {

void FakeLjm_SetReadError(int code, int address) {
  gReadError = code;
  gErrorAddress = address;
}

int LJM_ListAll(int, int, int* numFound, int*, int*, int*, int*) {
  *numFound = 0;
  return 0;
}

int LJM_Open(int deviceType, int connectionType, const char* identifier, int* handle) {
  if (deviceType == 0 && connectionType == 0 && std::strcmp(identifier, "-2") == 0) {
    *handle = kHandle;
    return 0;
  }
  return 1227;
}

int LJM_Close(int handle) { return handle == kHandle ? 0 : 1224; }

int LJM_eReadAddress(int, int address, int, double* value) {
  *value = address / 2 + 0.5;
  return 0;
}

int LJM_eReadAddresses(int handle, int frames, const int* addresses, const int* types,
                       double* values, int* errorAddress) {
  if (handle != kHandle) return 1224;
  if (gReadError != 0) {
    *errorAddress = gErrorAddress;
    return gReadError;
  }
  for (int i = 0; i < frames; ++i) {
    if (types[i] != 3) return 1300;
    values[i] = addresses[i] / 2 + 0.5;
  }
  return 0;
}

#ifndef FAKE_LJM_SIX
int LJM_eReadName(int, const char*, double* value) {
  *value = 0;
  return 0;
}
#endif

void LJM_ErrorToString(int code, char* text) { std::snprintf(text, 256, "FAKE_ERROR_%d", code); }
}
