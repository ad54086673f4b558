// The profile: an INI file read anew on every lookup and rewritten line by
// line, plus per-process overrides that lookups consult first. Every file
// system call goes through the file layer's table (FileSyscalls).
#include "platform/system/system.h"
#include "platform/system/syscalls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

const char PROFILE_ENV[] = "VESKMAIL_PROFILE";
const char PROFILE_SUBPATH[] = "/veskmail/win.ini";
const mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask
const mode_t NEW_DIR_MODE = 0777;   // narrowed by the umask

struct Override {
  std::string strSection, strKey, strValue;
};
std::vector<Override> g_Overrides;

// One line of the file as it stands, with its line ending.
struct Line {
  std::string strText;  // the line without its ending
  std::string strEnd;   // "\n", "\r\n" or "" for a last line without one
};

std::string Trim(const std::string &str) {
  const char *lpBlanks = " \t\r";
  size_t iFirst = str.find_first_not_of(lpBlanks);
  if (iFirst == std::string::npos) return "";
  return str.substr(iFirst, str.find_last_not_of(lpBlanks) - iFirst + 1);
}

bool SameName(const std::string &strA, const std::string &strB) {
  return strcasecmp(Trim(strA).c_str(), Trim(strB).c_str()) == 0;
}

// The section name of a "[name]" line; false for any other line.
bool ParseSection(const std::string &strText, std::string &strName) {
  std::string strLine = Trim(strText);
  if (strLine.size() < 2 || strLine.front() != '[') return false;
  size_t iClose = strLine.find(']');
  if (iClose == std::string::npos) return false;
  strName = strLine.substr(1, iClose - 1);
  return true;
}

// Key and value of a "key = value" line; false for comments and other lines.
bool ParseKey(const std::string &strText, std::string &strKey, std::string &strValue) {
  std::string strLine = Trim(strText);
  if (strLine.empty() || strLine[0] == ';' || strLine[0] == '[') return false;
  size_t iEquals = strLine.find('=');
  if (iEquals == std::string::npos) return false;
  strKey = Trim(strLine.substr(0, iEquals));
  strValue = Trim(strLine.substr(iEquals + 1));
  return true;
}

#define PROFILE_MAX_SIZE (64 * 1024)  // far more than any profile holds; a larger file is no profile

// Reads the whole file into strAll. It is opened without blocking and
// checked before anything is read, so a FIFO or a device put in its place
// (/dev/zero) can neither hang the program nor fill its memory. A missing
// file is an empty profile; false (errno set) when the file is there but
// cannot be read or is no profile.
bool ReadProfileBytes(const char *lpPath, std::string &strAll) {
  strAll.clear();
  int fd = RetryInterrupted([&] { return FileSyscalls.open(lpPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0); });
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  int iErr = 0;
  if (RetryInterrupted([&] { return FileSyscalls.fstat(fd, &st); }) != 0) iErr = errno;
  else if (!S_ISREG(st.st_mode)) iErr = FILE_ERR_NOT_REGULAR;
  else if (st.st_size > PROFILE_MAX_SIZE) iErr = FILE_ERR_TOO_LARGE;
  char buf[4096];
  while (!iErr && strAll.size() <= PROFILE_MAX_SIZE) {
    off_t off = (off_t)strAll.size();
    ssize_t n = RetryInterrupted([&] { return FileSyscalls.pread(fd, buf, sizeof buf, off); });
    if (n < 0) iErr = errno;
    if (n <= 0) break;
    strAll.append(buf, (size_t)n);
  }
  if (!iErr && strAll.size() > PROFILE_MAX_SIZE) iErr = FILE_ERR_TOO_LARGE;  // it grew while read
  FileSyscalls.close(fd);
  errno = iErr;
  return iErr == 0;
}

// Reads the whole file as lines; false (errno set) as ReadProfileBytes.
bool ReadLines(const char *lpPath, std::vector<Line> &lines) {
  lines.clear();
  std::string strAll;
  if (!ReadProfileBytes(lpPath, strAll)) return false;
  for (size_t iStart = 0; iStart < strAll.size();) {
    size_t iNewline = strAll.find('\n', iStart);
    size_t iStop = iNewline == std::string::npos ? strAll.size() : iNewline;
    Line line;
    line.strText = strAll.substr(iStart, iStop - iStart);
    if (iNewline != std::string::npos) {
      bool bCr = !line.strText.empty() && line.strText.back() == '\r';
      if (bCr) line.strText.pop_back();
      line.strEnd = bCr ? "\r\n" : "\n";
    }
    lines.push_back(line);
    iStart = iStop + 1;
  }
  return true;
}

// Finds the value of lpKey in lpSection among lines; false when absent.
bool LookUp(const std::vector<Line> &lines, LPCSTR lpSection, LPCSTR lpKey, std::string &strValue) {
  bool bInSection = false;
  for (const Line &line : lines) {
    std::string strName, strKey;
    if (ParseSection(line.strText, strName)) {
      bInSection = SameName(strName, lpSection);
    } else if (bInSection && ParseKey(line.strText, strKey, strValue) && SameName(strKey, lpKey)) {
      return true;
    }
  }
  return false;
}

// Sets lpKey in lpSection to lpValue among lines (NULL removes the key):
// rewrites the key's own line, or adds it after the last key of its section,
// or adds the section at the end.
void SetKey(std::vector<Line> &lines, LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue) {
  std::string strEnd = lines.empty() || lines[0].strEnd.empty() ? "\n" : lines[0].strEnd;
  bool bInSection = false;
  size_t iInsert = std::string::npos;  // after the last key (or header) of the first matching section
  for (size_t i = 0; i < lines.size(); i++) {
    std::string strName, strKey, strValue;
    if (ParseSection(lines[i].strText, strName)) {
      bInSection = SameName(strName, lpSection);
      if (bInSection && iInsert == std::string::npos) iInsert = i + 1;
    } else if (bInSection && ParseKey(lines[i].strText, strKey, strValue)) {
      if (SameName(strKey, lpKey)) {
        if (lpValue) lines[i].strText = strKey + "=" + lpValue;
        else lines.erase(lines.begin() + static_cast<long>(i));
        return;
      }
      iInsert = i + 1;
    }
  }
  if (!lpValue) return;
  if (!lines.empty() && lines.back().strEnd.empty()) lines.back().strEnd = strEnd;
  Line keyLine{Trim(lpKey) + "=" + lpValue, strEnd};
  if (iInsert != std::string::npos) {
    lines.insert(lines.begin() + static_cast<long>(iInsert), keyLine);
    return;
  }
  if (!lines.empty() && !Trim(lines.back().strText).empty()) lines.push_back(Line{"", strEnd});
  // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) of "[" + std::string.
  std::string strHeader = "[";
  strHeader += Trim(lpSection);
  strHeader += "]";
  lines.push_back(Line{strHeader, strEnd});
  lines.push_back(keyLine);
}

// Creates every missing folder above lpPath (like mkdir -p of its folder).
bool MakeParentFolders(const std::string &strPath) {
  for (size_t iSlash = strPath.find('/', 1); iSlash != std::string::npos;
       iSlash = strPath.find('/', iSlash + 1)) {
    std::string strFolder = strPath.substr(0, iSlash);
    if (RetryInterrupted([&] { return FileSyscalls.mkdir(strFolder.c_str(), NEW_DIR_MODE); }) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string &str) {
  for (size_t iDone = 0; iDone < str.size();) {
    ssize_t n = RetryInterrupted(
        [&] { return FileSyscalls.pwrite(fd, str.data() + iDone, str.size() - iDone, (off_t)iDone); });
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    iDone += static_cast<size_t>(n);
  }
  return true;
}

// Writes lines to a temporary file beside strPath and renames it over strPath,
// so a reader sees either the old profile or the new one, never a part.
bool ReplaceFile(const std::string &strPath, const std::vector<Line> &lines) {
  if (!MakeParentFolders(strPath)) return false;
  std::string strAll;
  for (const Line &line : lines) strAll += line.strText + line.strEnd;
  std::string strTemp = strPath + "." + std::to_string(getpid()) + ".tmp";
  const char *lpTemp = strTemp.c_str();
  RetryInterrupted([&] { return FileSyscalls.unlink(lpTemp); });  // left over by an earlier process with our pid
  int fd = RetryInterrupted([&] { return FileSyscalls.open(lpTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE); });
  if (fd < 0) return false;
  struct stat stOld;
  if (RetryInterrupted([&] { return FileSyscalls.stat(strPath.c_str(), &stOld); }) == 0)
    RetryInterrupted([&] { return FileSyscalls.fchmod(fd, stOld.st_mode & 07777); });
  bool bOk = WriteAll(fd, strAll) && RetryInterrupted([&] { return FileSyscalls.fsync(fd); }) == 0;
  int iErr = errno;
  if (FileSyscalls.close(fd) != 0 && bOk) {  // not retried: the descriptor is gone either way
    bOk = false;
    iErr = errno;
  }
  if (bOk && RetryInterrupted([&] { return FileSyscalls.rename(lpTemp, strPath.c_str()); }) != 0) {
    bOk = false;
    iErr = errno;
  }
  if (!bOk) {
    RetryInterrupted([&] { return FileSyscalls.unlink(lpTemp); });
    errno = iErr;
  }
  return bOk;
}

// A name the file could not give back as it was written: empty, holding a
// character that ends the name or the line, or starting like a comment or a
// section header.
bool IsBadName(LPCSTR lpName, const char *lpForbidden) {
  if (!lpName || std::strpbrk(lpName, lpForbidden)) return true;
  std::string strName = Trim(lpName);
  return strName.empty() || strName[0] == ';' || strName[0] == '[';
}

}  // namespace

const char *ProfilePath(void) {
  // A fixed buffer, so a pointer from an earlier call stays valid.
  static char szPath[PATH_MAX];
  const char *lpEnv = std::getenv(PROFILE_ENV);
  if (lpEnv && *lpEnv) {
    std::snprintf(szPath, sizeof szPath, "%s", lpEnv);
  } else if ((lpEnv = std::getenv("XDG_CONFIG_HOME")) && *lpEnv) {
    std::snprintf(szPath, sizeof szPath, "%s%s", lpEnv, PROFILE_SUBPATH);
  } else {
    lpEnv = std::getenv("HOME");
    std::snprintf(szPath, sizeof szPath, "%s/.config%s", lpEnv ? lpEnv : "", PROFILE_SUBPATH);
  }
  return szPath;
}

namespace {

int LookUpProfile(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, LPSTR lpReturned, int nSize, bool bOverrides) {
  if (!lpReturned || nSize <= 0) return 0;
  std::string strValue = lpDefault ? lpDefault : "";
  bool bFound = false;
  if (lpSection && lpKey) {
    for (const Override &over : g_Overrides) {
      if (!bOverrides) break;
      if (SameName(over.strSection, lpSection) && SameName(over.strKey, lpKey)) {
        strValue = over.strValue;
        bFound = true;
        break;
      }
    }
    std::vector<Line> lines;
    std::string strFileValue;
    if (!bFound && ReadLines(ProfilePath(), lines) && LookUp(lines, lpSection, lpKey, strFileValue))
      strValue = strFileValue;
  }
  lstrcpyn(lpReturned, strValue.c_str(), nSize);
  return lstrlen(lpReturned);
}

}  // namespace

int GetProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, LPSTR lpReturned, int nSize) {
  return LookUpProfile(lpSection, lpKey, lpDefault, lpReturned, nSize, true);
}

int GetProfileFileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, LPSTR lpReturned, int nSize) {
  return LookUpProfile(lpSection, lpKey, lpDefault, lpReturned, nSize, false);
}

BOOL WriteProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue) {
  std::string strPath = ProfilePath();
  std::vector<Line> lines;
  bool bOk = !IsBadName(lpSection, "]\r\n") && !IsBadName(lpKey, "=\r\n") &&
             !(lpValue && std::strpbrk(lpValue, "\r\n"));
  if (!bOk) errno = EINVAL;
  bOk = bOk && ReadLines(strPath.c_str(), lines);
  if (bOk) {
    SetKey(lines, lpSection, lpKey, lpValue);
    bOk = ReplaceFile(strPath, lines);
  }
  if (!bOk) SetFileLastError(errno);
  return bOk ? TRUE : FALSE;
}

int ProfileReadError(void) {
  std::string strAll;
  return ReadProfileBytes(ProfilePath(), strAll) ? 0 : errno;
}

void SetProfileOverride(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue) {
  if (!lpSection || !lpKey) return;
  for (auto it = g_Overrides.begin(); it != g_Overrides.end(); ++it) {
    if (SameName(it->strSection, lpSection) && SameName(it->strKey, lpKey)) {
      g_Overrides.erase(it);
      break;
    }
  }
  if (lpValue) g_Overrides.push_back(Override{lpSection, lpKey, lpValue});
}
