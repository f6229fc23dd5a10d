#include "platform/file_types.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr int kCacheToolTimeoutMs = 10000;

FileTypeWriter*& InstalledWriter() {
  static FileTypeWriter* writer = nullptr;
  return writer;
}

FileTypeWriter& DesktopWriter() {
  static FileTypeWriter writer;
  return writer;
}

std::string FolderFromEnvironment(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value && *value) return value;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + underHome;
  return {};
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file << text;
  file.close();
  return static_cast<bool>(file);
}

std::string XmlText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One argument of an Exec line: quoted, with '"', '`', '$' and '\\' escaped for
// the quoting and then '\\' escaped again for the string value; '%' doubled.
std::string ExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The program the entry starts: the named file when it exists, else the
// running program itself (the Windows name of the program file has no
// counterpart here).
std::string ProgramFile(const std::string& programPath) {
  if (!programPath.empty() && FileExists(programPath)) return MapPath(programPath);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? MapPath(programPath) : self.string();
}

std::string MimePackage(const FileTypeRegistration& type) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         FileTypeMimeType(type) + "\">\n    <comment>" + XmlText(type.description) +
         "</comment>\n    <glob pattern=\"*" + XmlText(type.extension) +
         "\"/>\n  </mime-type>\n</mime-info>\n";
}

std::string DesktopEntry(const FileTypeRegistration& type) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         type.description + "\nComment=" + type.description + "\nExec=" + ExecArgument(ProgramFile(type.programPath)) +
         " %f\nMimeType=" + FileTypeMimeType(type) + ";\nTerminal=false\nNoDisplay=true\n";
}

// mimeapps.list with the entry as the type's default opener; other lines stay.
std::string DefaultsWithType(const std::string& previous, const std::string& mimeType, const std::string& entry) {
  std::vector<std::string> lines;
  std::istringstream input(previous);
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  const std::string setting = mimeType + "=" + entry + ";";
  const std::string key = mimeType + "=";
  bool inDefaults = false;
  bool done = false;
  size_t sectionEnd = lines.size();
  bool haveSection = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == '[') {
      if (inDefaults) {
        sectionEnd = i;
        break;
      }
      inDefaults = line == "[Default Applications]";
      if (inDefaults) {
        haveSection = true;
        sectionEnd = lines.size();
      }
      continue;
    }
    if (inDefaults && line.compare(0, key.size(), key) == 0) {
      lines[i] = setting;
      done = true;
    }
  }
  if (!done) {
    if (haveSection) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), setting);
    } else {
      lines.push_back("[Default Applications]");
      lines.push_back(setting);
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::string XdgDataHome() { return FolderFromEnvironment("XDG_DATA_HOME", "/.local/share"); }
std::string XdgConfigHome() { return FolderFromEnvironment("XDG_CONFIG_HOME", "/.config"); }

std::string FileTypeMimeType(const FileTypeRegistration& type) {
  std::string name = type.progId;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return "application/x-" + name;
}

bool FileTypeWriter::Register(const FileTypeRegistration& type) {
  const std::string data = XdgDataHome();
  const std::string config = XdgConfigHome();
  if (data.empty() || config.empty() || type.progId.empty()) return false;
  const std::string entryName = type.progId + ".desktop";

  if (!WriteWholeFile(data + "/mime/packages/" + type.progId + ".xml", MimePackage(type))) return false;
  if (!WriteWholeFile(data + "/applications/" + entryName, DesktopEntry(type))) return false;
  const std::string defaultsPath = config + "/mimeapps.list";
  std::string previous;
  {
    std::ifstream file(defaultsPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    previous = text.str();
  }
  if (!WriteWholeFile(defaultsPath, DefaultsWithType(previous, FileTypeMimeType(type), entryName))) return false;

  RunProcess("update-mime-database", {data + "/mime"}, "", kCacheToolTimeoutMs);
  RunProcess("update-desktop-database", {data + "/applications"}, "", kCacheToolTimeoutMs);
  return true;
}

void SetFileTypeWriter(FileTypeWriter* writer) { InstalledWriter() = writer; }

bool RegisterFileType(const FileTypeRegistration& type) {
  FileTypeWriter* writer = InstalledWriter();
  return (writer ? *writer : DesktopWriter()).Register(type);
}

}  // namespace platform
