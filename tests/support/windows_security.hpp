// A file's DACL as the Windows store tests set and compare it: as SDDL text.
// Included after the library's headers, since <aclapi.h> and <sddl.h>
// declare a global `byte` that rodave.h's names would shadow.
#pragma once

#ifdef _WIN32

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace testing_support {

// The DACL of the file at path, or "(unreadable)".
inline std::wstring daclText(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL ignored = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &ignored,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return L"(unreadable)";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                         nullptr);
    std::wstring out = text == nullptr ? L"(none)" : text;
    LocalFree(text);
    LocalFree(descriptor);
    return out;
}

// Gives the file at path the DACL that sddl describes ("D:P(...)" for one
// protected from what its directory hands down); false when it cannot.
inline bool setDacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR wanted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &wanted, nullptr)) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
    GetSecurityDescriptorControl(wanted, &control, &revision);
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD error =
        SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(wanted);
    return error == ERROR_SUCCESS;
}

}  // namespace testing_support

#endif
