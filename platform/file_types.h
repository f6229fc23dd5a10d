#pragma once
// Making the program the opener of its file types. Here that is the desktop's
// way: a shared-MIME type with the extension's pattern and a desktop entry that
// starts the program with the file, both under the user's XDG data folder, and
// the entry made the type's default in the user's mimeapps.list. The writer is
// replaceable; tests install a fake.
#include <string>

namespace platform {

struct FileTypeRegistration {
  std::string extension;    // with its dot: ".qel"
  std::string progId;       // names the type and its desktop entry: "Qelmar_Project"
  std::string description;  // the type's comment and the entry's name
  std::string programPath;  // the program as the program names it (Windows form)
  int iconIndex = 0;
};

// The MIME type of a registration: "application/x-" and the identifier in lower case.
std::string FileTypeMimeType(const FileTypeRegistration& type);

class FileTypeWriter {
 public:
  virtual ~FileTypeWriter() = default;
  // Writes the type's MIME package, its desktop entry and the default in
  // mimeapps.list, then asks the desktop's tools to refresh their caches (their
  // absence is no failure). False when a file could not be written.
  virtual bool Register(const FileTypeRegistration& type);
};

// Replaces the writer; null restores the desktop's one.
void SetFileTypeWriter(FileTypeWriter* writer);

bool RegisterFileType(const FileTypeRegistration& type);

// The folders the desktop's writer uses: $XDG_DATA_HOME (else $HOME/.local/share)
// and $XDG_CONFIG_HOME (else $HOME/.config); empty when neither is known.
std::string XdgDataHome();
std::string XdgConfigHome();

}  // namespace platform
