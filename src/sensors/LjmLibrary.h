#pragma once
// The data-acquisition module's vendor library (LJM), loaded at run time:
// all seven functions are found, or the library counts as not loaded and
// every call throws "Library LabJackM.dll not loaded".

#include <memory>
#include <string>

namespace orb {

class ILjmApi {
 public:
  virtual ~ILjmApi() = default;
  virtual bool Loaded() const = 0;
  // Each throws std::runtime_error while the library is not loaded and
  // returns the library's error code (0: success).
  virtual int ListAll(int deviceType, int connectionType, int* numFound, int* deviceTypes,
                      int* connectionTypes, int* serialNumbers, int* ipAddresses) = 0;
  virtual int Open(int deviceType, int connectionType, const std::string& identifier,
                   int* handle) = 0;
  virtual int Close(int handle) = 0;
  virtual int eReadAddress(int handle, int address, int type, double* value) = 0;
  virtual int eReadAddresses(int handle, int frames, const int* addresses, const int* types,
                             double* values, int* errorAddress) = 0;
  virtual int eReadName(int handle, const std::string& name, double* value) = 0;
  // The library's text of an error code.
  virtual std::string ErrorToString(int errorCode) = 0;
};

// The library at `path` through dlopen.
class TLjmLibrary final : public ILjmApi {
 public:
  static constexpr const char* kDefaultPath = "libLabJackM.so";
  static constexpr const char* kNotLoaded = "Library LabJackM.dll not loaded";

  explicit TLjmLibrary(const std::string& path = kDefaultPath);
  ~TLjmLibrary() override;
  TLjmLibrary(const TLjmLibrary&) = delete;
  TLjmLibrary& operator=(const TLjmLibrary&) = delete;

  bool Loaded() const override { return FHandle != nullptr; }
  int ListAll(int deviceType, int connectionType, int* numFound, int* deviceTypes,
              int* connectionTypes, int* serialNumbers, int* ipAddresses) override;
  int Open(int deviceType, int connectionType, const std::string& identifier,
           int* handle) override;
  int Close(int handle) override;
  int eReadAddress(int handle, int address, int type, double* value) override;
  int eReadAddresses(int handle, int frames, const int* addresses, const int* types,
                     double* values, int* errorAddress) override;
  int eReadName(int handle, const std::string& name, double* value) override;
  std::string ErrorToString(int errorCode) override;

 private:
  struct TFunctions;
  void Check() const;

  void* FHandle = nullptr;
  std::unique_ptr<TFunctions> FFunctions;
};

// The program's library, loaded once at its first use.
ILjmApi& ProgramLjmLibrary();

}  // namespace orb
