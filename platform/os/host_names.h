// The old system's names on a Linux host: code page 437 bytes against
// UTF-8 host names, and the resolution of a name to a host path.
//
// One rule finds the host entry of every component of a name, directories
// and the last component alike: the host name that is the component as the
// user spelled it wins (the file table hands names over upper-cased, their
// spelling beside them); for a file to read, then the one whose name part
// (up to the last dot) is spelled so, its extension the same but for
// letter case, since the program puts the extension after the name typed;
// then the component itself, then one that differs from it only in the
// letter case of A to Z, then, where short forms are allowed, the one
// whose short name in the directory (as the search delivers it) is the
// component, without regard to case; among entries of the same rank the
// one whose host name is the code page's own form of the component (its
// UTF-8), then the first in the byte order of host names. Directories are
// found by their short forms for every request, so that a path typed once
// leads to the same directory for both files; the last component only for
// reading: a file the user did not name is never written.
//
// A short name that a search delivered (see ListedNames) is looked up
// before all of this, where the lookup is handed the names listed: it
// leads to the entry it stood for when it was listed.
//
// A name may begin with a drive: C: is the one drive, any other letter is
// system code 15 (invalid drive). Both '\' and '/' separate components; a
// leading separator starts at the root. "." and ".." are the directory
// itself and its parent.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/os_services.h"

namespace htm2txt {

// A host name (UTF-8) in code page 437: bytes 0 to 127 stand for
// themselves, characters the code page has become their byte; a name that
// is not valid UTF-8, or holds a character the code page lacks, passes as
// its bytes.
std::string hostNameToCp437(std::string_view hostName);

// A code page 437 name as a UTF-8 host name: bytes 128 to 255 become their
// characters.
std::string cp437ToHostName(std::string_view name);

// The entries that directory searches delivered under short names other
// than their own names (a long name cut to 8.3, a numeric tail), with the
// directory they are in. The short names of a directory are made from the
// entries it holds at the time, so an entry that comes or goes can change
// them; a name typed as a search delivered it must still open the entry
// it stood for on the screen. Names that are the entries' own (8.3) names
// are not kept: a lookup finds them by the name itself.
class ListedNames {
 public:
  // The host name of the entry that a search of this directory (a host
  // path, "" the current directory, the same directory however it is
  // spelled) delivered under shortName, letter case aside; null when no
  // search delivered that short name there. The latest search counts.
  const std::string* find(const std::string& directory, std::string_view shortName) const;

  // Begins the record of a search of the directory with this identity,
  // which becomes the latest; the entries it finds are told by add in the
  // order it found them, and none counts as listed until it is delivered.
  void beginSearch(dev_t device, ino_t inode);
  // The entry found at place (counted from 0) under shortName, with its
  // host name.
  void add(size_t place, std::string_view shortName, std::string hostName);
  // The first count entries that the latest search found were delivered.
  void markDelivered(size_t count);

 private:
  struct Entry {
    size_t place;
    std::string shortName;  // upper-cased
    std::string hostName;
  };
  struct Search {
    dev_t device;
    ino_t inode;
    std::vector<Entry> entries;  // in the order of place
    // The place in entries of each short name, so that a folder of many
    // long names is looked up in constant time.
    std::unordered_map<std::string, size_t> byShortName;
    size_t delivered = 0;
  };
  std::vector<Search> searches_;  // the latest last
};

// The entries of the current directory as read once, for a program that
// looks up many names in a folder while only it adds to the folder (the
// folder converter, whose processes each write text files of their own
// names): a lookup that would read the whole directory for the entries
// named so without regard to case takes them from here instead, and each
// is checked to be there still; the entries the program creates are added
// as it creates them. An entry that another program makes meanwhile is
// not seen; one it removes is. Only names of the current directory are
// served so; those of other directories are looked up as without it.
class DirectoryIndex {
 public:
  // The host names (with their code page 437 names) of the entries whose
  // names, upper-cased, are upperName; the directory is read at the first
  // call. Null when none, or when the directory cannot be read (status
  // then says why).
  struct Named {
    std::string hostName;
    std::string name;
  };
  const std::vector<Named>* named(std::string_view upperName, SystemStatus& status);
  // The same for the base names (up to the last dot) of the entries.
  const std::vector<Named>* withBase(std::string_view upperBase, SystemStatus& status);
  // An entry that the program made in the current directory, by its host
  // path; paths into other directories are passed over.
  void added(const std::string& hostPath);
  // An entry found gone: it is left out from now on.
  void removed(std::string_view hostName);
  // Forgets everything read, for another current directory.
  void clear();

 private:
  SystemStatus read();
  void insert(std::string hostName);

  bool read_ = false;
  std::unordered_map<std::string, std::vector<Named>> byName_;
  std::unordered_map<std::string, std::vector<Named>> byBase_;
};

// A name whose directory components are resolved.
struct HostDirectory {
  // 15 for a drive other than C:, 3 when a directory component names no
  // entry (or names a file), or the failure to read a directory.
  SystemStatus status;
  std::string directory;    // its host path; "" is the current directory
  std::string last;         // the last component, still in code page 437
  std::string lastSpelled;  // the same as spelled (last itself without a spelling)
};

// Resolves every component of name but the last. spelling is the name as
// typed: the same bytes but for the letter case of A to Z; anything else
// (an empty one too) is no spelling.
// Where listed is given, a component that a search delivered as a short
// name of its directory leads to the entry listed under it (see findHostPath).
HostDirectory resolveDirectory(std::string_view name, std::string_view spelling = {},
                               const ListedNames* listed = nullptr);

// A name resolved to the host path of an entry.
struct HostPath {
  SystemStatus status;
  std::string path;
};

// The host path of the existing entry that name names, its last component
// by its short form too when byShortForm is set: system code 2 when its
// directory has none, 3 when the name ends in a separator or its directory
// does not exist, 15 for another drive. Where listed is given, a component
// that a search delivered as a short name of its directory (the last one
// only when byShortForm is set) names the entry listed under it, before
// any other entry: while an entry of that host name is there, that entry,
// whatever entries came since (one of that very name too); once it is
// gone, none.
// Where index is given, the names of the current directory are found as
// it tells (see DirectoryIndex).
HostPath findHostPath(std::string_view name, std::string_view spelling, bool byShortForm,
                      const ListedNames* listed = nullptr, DirectoryIndex* index = nullptr);

// The host path at which a file of this name is created: the entry that
// the name names already (its last component never by its short form),
// else a new entry whose host name is the last component in lower case (A
// to Z only). A base name (up to the last dot) with bytes other than ASCII
// is taken, where an entry of the directory has the same base in code page
// 437 (as spelled, else without regard to case), in that entry's host
// bytes: NAME.txt gets the bytes of NAME.htm's base name also when the code
// page could not show them, or they are not UTF-8. Failures as for
// findHostPath, but for code 2; the names listed for the directories only;
// index as for findHostPath.
HostPath newHostPath(std::string_view name, std::string_view spelling,
                     const ListedNames* listed = nullptr, DirectoryIndex* index = nullptr);

// The entries of a host directory that pattern (a last component with "*"
// and "?") matches by their names or their short forms, ordered by host
// name, for the directory search: directories only with kAttributeDirectory
// in attributes, and no host name beginning with a dot but "." and "..".
// A failure to read the directory has the search's codes. Where listed is
// given, the entries found under short names other than their own are
// kept in it as the latest search, none of them delivered yet. Where
// hostNames is given, it gets the host name of each entry found, in the
// same order.
SystemStatus searchHostDirectory(const std::string& directory, std::string_view pattern,
                                 uint8_t attributes, std::vector<DirectoryEntry>& found,
                                 ListedNames* listed = nullptr,
                                 std::vector<std::string>* hostNames = nullptr);

}  // namespace htm2txt
