#pragma once
// The folder of the application's own data inside the documents folder, known to both the
// library (every data path) and the host (the recordings).
namespace orvan {
inline constexpr const char* kDataFolderName = "orvan_english_desktop";
} // namespace orvan
