// A registry key object in the manner of ATL's CRegKey, for keys outside the profile
// (the key-path value that the payment software reads lives under
// "Software\ZemkoCom\Keys"). Only HKEY_CURRENT_USER exists here. Every call returns a
// status with the Windows error number; a failure also leaves its reason in LastError().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class RegRoot { CurrentUser };
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;

enum class RegStatus : long {
  Success = 0,            // ERROR_SUCCESS
  NotFound = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
  InvalidHandle = 6,      // ERROR_INVALID_HANDLE: the key is not open
  WrongType = 13,         // ERROR_INVALID_DATA: the value has another type
  InvalidParameter = 87,  // ERROR_INVALID_PARAMETER: a name or text the file cannot hold
  BadStore = 1009,        // ERROR_BADDB: the registry file cannot be read
  CannotWrite = 1013,     // ERROR_CANTWRITE: the registry file cannot be written
};

class CRegKey {
 public:
  CRegKey() = default;

  // Opens the key, creating it (and writing it to the file) when it is missing.
  [[nodiscard]] RegStatus Create(RegRoot parent, std::string_view keyName);
  // Opens an existing key.
  [[nodiscard]] RegStatus Open(RegRoot parent, std::string_view keyName);
  void Close();
  bool IsOpen() const { return !path_.empty(); }

  [[nodiscard]] RegStatus SetStringValue(std::string_view name, std::string_view value);
  [[nodiscard]] RegStatus SetDWORDValue(std::string_view name, uint32_t value);
  [[nodiscard]] RegStatus QueryStringValue(std::string_view name, std::string& value) const;
  [[nodiscard]] RegStatus QueryDWORDValue(std::string_view name, uint32_t& value) const;
  [[nodiscard]] RegStatus DeleteValue(std::string_view name);

  const std::string& LastError() const { return lastError_; }

 private:
  RegStatus Fail(RegStatus status, std::string reason) const;

  std::string path_;  // full path of the open key, empty when closed
  mutable std::string lastError_;
};
