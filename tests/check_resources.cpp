// Checks what tovrun.exe tells Windows of itself, as Windows reads it: the
// version resource (GetFileVersionInfoW), the manifest that makes it long
// path aware, and no time stamp in its header.
//   check_resources TOVRUN_EXE VERSION
// Exit status 0 when all is there; otherwise what is not, on standard error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

int failures = 0;

void Expect(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "check_resources: %s\n", what);
    ++failures;
}

// A string of the U.S. English, UTF-16 block of the version resource.
std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

void CheckVersion(const wchar_t* tool, const std::wstring& version) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(tool, &ignored);
    Expect(size != 0, "no version resource");
    if (size == 0) return;
    std::vector<char> info(size);
    Expect(GetFileVersionInfoW(tool, 0, size, info.data()), "GetFileVersionInfoW failed");
    Expect(VersionString(info, L"ProductName") == L"tovrun", "ProductName is not tovrun");
    Expect(VersionString(info, L"FileVersion") == version, "FileVersion is not the project's version");
    Expect(VersionString(info, L"ProductVersion") == version, "ProductVersion is not the project's version");
    void* fixed = nullptr;
    UINT length = 0;
    Expect(VerQueryValueW(info.data(), L"\\", &fixed, &length) && length == sizeof(VS_FIXEDFILEINFO),
           "no fixed file information");
    if (fixed != nullptr) {
        const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        Expect(numbers->dwFileType == VFT_APP, "not marked as an application");
    }
}

void CheckManifest(HMODULE image) {
    const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    Expect(found != nullptr, "no manifest");
    if (found == nullptr) return;
    const HGLOBAL loaded = LoadResource(image, found);
    const DWORD size = SizeofResource(image, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    Expect(bytes != nullptr && size != 0, "the manifest cannot be read");
    if (bytes == nullptr) return;
    const std::string_view manifest(bytes, size);
    Expect(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>") != std::string_view::npos,
           "the manifest does not make the tool long path aware");
    Expect(manifest.find("http://schemas.microsoft.com/SMI/2016/WindowsSettings") != std::string_view::npos,
           "longPathAware is not in the 2016 WindowsSettings name space");
}

// The header of the image as mapped for reading its resources.
void CheckTimeStamp(HMODULE image) {
    // A data file's module handle has its low bits set; the image starts at
    // the next lower 64 KiB boundary.
    const auto* base = reinterpret_cast<const char*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR{0xFFFF});
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, base, sizeof dos);
    Expect(dos.e_magic == IMAGE_DOS_SIGNATURE, "not an image");
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    IMAGE_NT_HEADERS64 headers;
    std::memcpy(&headers, base + dos.e_lfanew, sizeof headers);
    Expect(headers.FileHeader.TimeDateStamp == 0, "the image has a time stamp: builds differ by it");
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 3) return 2;
    CheckVersion(argv[1], argv[2]);
    const HMODULE image = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    Expect(image != nullptr, "the tool cannot be loaded as a data file");
    if (image != nullptr) {
        CheckManifest(image);
        CheckTimeStamp(image);
        FreeLibrary(image);
    }
    return failures == 0 ? 0 : 1;
}
