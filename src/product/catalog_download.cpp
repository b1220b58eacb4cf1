/*
 * Downloads the product catalog archive over HTTP and unpacks it with libzip. loadProductCatalog
 * writes the response body to a zip inside the destination directory, hands it to unzip, and
 * deletes it only after every entry is out. unzip opens the archive read-only and extracts entries
 * in index order through extractEntry. extractEntry asks unzipTargetPath where each entry may land
 * and entryMode which permissions it gets. The first failing entry ends the whole extraction.
 */
#include "product/catalog_download.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "core/files.h"

namespace activation {
namespace {

// Host-system value in an entry's external attributes meaning the upper 16 bits hold Unix mode
// bits; entries from any other system get the default modes.
constexpr zip_uint8_t kUnixSystem = 3;

// Deleters release the archive and the entry on every early return; zip_discard closes without
// writing anything, which suits an archive opened read-only.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

// Both paths are cleaned before they are compared, so the outcomes follow the tests: "/abs.json"
// under "product" joins to "product//abs.json" and stays inside, while "a/../../outside.json"
// resolves above the base and is refused.
std::string unzipTargetPath(const std::string& dest, const std::string& name) {
  std::string base = cleanFilePath(dest);
  std::string joined = cleanFilePath(base + "/" + name);
  bool inside;
  if (base == ".") {
    // With the current directory as base the cleaned path stays relative, so only a path climbing
    // out with ".." or turning absolute lands outside.
    inside = joined != ".." && joined.compare(0, 3, "../") != 0 && joined.front() != '/';
  } else {
    // Comparing against base plus "/" keeps a sibling such as "productx/a" from passing as inside
    // "product"; a path equal to the base itself is accepted.
    inside = joined == base || joined.compare(0, base.size() + 1, base + "/") == 0;
  }
  return inside ? joined : "";
}

namespace {

// Takes the permission bits of a Unix-made entry when it carries any; otherwise directories get
// 0777 and files 0666. Only the 0777 bits are kept, so setuid-style bits stored in the archive are
// dropped.
mode_t entryMode(zip_t* archive, zip_uint64_t index, bool directory) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
      system == kUnixSystem && ((attributes >> 16) & 0777) != 0) {
    return static_cast<mode_t>((attributes >> 16) & 0777);
  }
  return directory ? 0777 : 0666;
}

// The entry is refused before it is opened when its path leaves dest, so nothing is written for
// it.
Status extractEntry(zip_t* archive, zip_uint64_t index, const std::string& dest) {
  const char* rawName = zip_get_name(archive, index, 0);
  if (rawName == nullptr) return Status::Error(zip_strerror(archive));
  std::string name = rawName;
  std::string target = unzipTargetPath(dest, name);
  if (target.empty()) {
    return Status::Error("zip: illegal file path: " + name);
  }
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return Status::Error("zip: " + name + ": " + zip_strerror(archive));

  // Directory entries are recognised only by a trailing slash in the stored name; they create the
  // directory and write no content.
  bool directory = !name.empty() && name.back() == '/';
  mode_t mode = entryMode(archive, index, directory);
  if (directory) {
    (void)makeDirectories(target, mode);
    return Status::Ok();
  }
  size_t slash = target.rfind('/');
  // Parents are created searchable so that the entry's own file can be created in them.
  if (slash != std::string::npos) (void)makeDirectories(target.substr(0, slash), 0755);

  // The whole entry is read into memory first, so the target is replaced in one atomic write and a
  // read error leaves an earlier file untouched.
  std::string content;
  char buffer[65536];
  zip_int64_t n;
  while ((n = zip_fread(entry.get(), buffer, sizeof buffer)) > 0) {
    content.append(buffer, static_cast<size_t>(n));
  }
  // zip_fread returns 0 at the end and a negative value on error, so a negative n after the loop
  // means the read failed part-way.
  if (n < 0) return Status::Error("zip: " + name + ": " + zip_file_strerror(entry.get()));
  return writeFileAtomic(target, content, mode);
}

}  // namespace

Status unzip(const std::string& src, const std::string& dest) {
  int error = 0;
  // zip_open reports failure only as an integer code, which is turned into text through a
  // temporary zip_error_t that is then released.
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(src.c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, error);
    std::string text = zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    return Status::Error("zip: " + src + ": " + text);
  }
  (void)makeDirectories(dest, 0755);
  // Entries are visited in index order, and the first non-ok status is returned immediately.
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    Status status = extractEntry(archive.get(), static_cast<zip_uint64_t>(index), dest);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

Status loadProductCatalog(const std::string& server, const std::string& root,
                          const HttpLimits& limits) {
  // Two connects at once download and unpack one after the other, never interleaved.
  static std::mutex serialised;
  std::lock_guard<std::mutex> lock(serialised);
  std::string directory = root + "/product/";
  ::mkdir(directory.c_str(), 0777);
  std::string archive = directory + "productcatalog.zip";
  HttpClient client;
  auto response = client.get(server + "productcatalog", limits);
  if (!response.ok()) return response.status();
  Status written = writeFileAtomic(archive, response->body, 0666);
  if (!written.ok()) return written;
  Status unpacked = unzip(archive, directory);
  if (!unpacked.ok()) return unpacked;
  if (::unlink(archive.c_str()) != 0) return ErrnoStatus("remove " + archive, errno);
  return Status::Ok();
}

}  // namespace activation
