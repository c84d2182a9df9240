// htm2txt-batch: the folder converter's helper (htm2txt-convert-all runs
// it), which converts pages with the program's own code, many in one
// process: one listing of a folder, then one run of the dialogue a page,
// without its listing, the answer typed by the helper.
//
// Usage:
//   htm2txt-batch --plan   for each folder read on the standard input, its
//                          pages and their answers
//   htm2txt-batch          converts each page read on the standard input
//
// Records and their fields end with a zero byte. --plan reads folders (host
// paths) and writes for each a record of three fields, the folder, why it
// cannot be listed (empty when it can) and the number of its pages, then a
// record a page: its host name, its answer (code page 437 bytes, without
// ".htm") and why no answer converts it (empty when one does). Without
// --plan it reads tasks of two fields, a folder and the host name of a page
// in it, and writes for each, once the page is done, one field: empty when
// the closing screen came, else the report that came instead or why the
// page was not converted. The tasks of one folder are best given one after
// the other: the folder is listed again whenever the folder changes.
//
// Exit status: 0; 2 for a wrong command line. A signal that ends the
// program ends this helper too, the files left as the dialogue leaves them.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/system_errors.h"
#include "converter/call_sites.h"
#include "converter/whole_blocks.h"
#include "platform/os/memory_linux.h"
#include "platform/os/os_linux.h"
#include "platform/signals_linux.h"
#include "tools/folder_pass.h"

namespace {

using htm2txt::FolderMemory;
using htm2txt::PlannedPage;
using htm2txt::SystemStatus;

void putField(std::string_view field) {
  std::cout.write(field.data(), static_cast<std::streamsize>(field.size()));
  std::cout.put('\0');
}

bool getField(std::string& field) { return static_cast<bool>(std::getline(std::cin, field, '\0')); }

// The report that the dialogue's listing would show for a search that
// failed so.
std::string listingReport(SystemStatus status) {
  const htm2txt::ErrorCode code = htm2txt::systemErrorNumber(status, {5, 0});
  return "Error " + std::to_string(code) + " at pgm-ctr: " +
         std::to_string(htm2txt::site::kListDirectory);
}

// One folder, listed and planned, with the services that convert in it.
struct Folder {
  std::string path;
  std::unique_ptr<FolderMemory> memory;
  std::unique_ptr<htm2txt::OsServices> os;
  std::string problem;  // why it cannot be listed
  std::vector<PlannedPage> pages;
  std::unordered_map<std::string, size_t> byHostName;
};

// Enters the folder and lists it. An entered folder stays the current
// directory until the next.
void enter(Folder& folder, const std::string& path) {
  folder.os.reset();
  folder.path = path;
  folder.pages.clear();
  folder.byHostName.clear();
  folder.problem.clear();
  folder.memory = std::make_unique<FolderMemory>();
  folder.memory->indexed = true;
  std::error_code failure;
  std::filesystem::current_path(path, failure);
  if (failure) {
    folder.problem = "the folder cannot be entered: " + failure.message();
    return;
  }
  folder.os = htm2txt::newLinuxOs(nullptr, folder.memory.get());
  const SystemStatus status = htm2txt::planFolder(*folder.memory, folder.pages);
  if (!status.ok()) {
    folder.problem = listingReport(status);
    return;
  }
  for (size_t i = 0; i < folder.pages.size(); ++i) {
    folder.byHostName.emplace(folder.pages[i].hostName, i);
  }
}

int plan() {
  Folder folder;
  std::string path;
  while (getField(path)) {
    htm2txt::actOnTermination();
    enter(folder, path);
    putField(path);
    putField(folder.problem);
    putField(std::to_string(folder.pages.size()));
    for (const PlannedPage& page : folder.pages) {
      putField(page.hostName);
      putField(page.answer);
      putField(page.problem);
    }
    std::cout.flush();
  }
  return 0;
}

std::string convert(Folder& folder, const std::string& hostName) {
  if (!folder.problem.empty()) return folder.problem;
  const auto found = folder.byHostName.find(hostName);
  if (found == folder.byHostName.end()) return "removed or renamed since the folder was listed";
  const PlannedPage& page = folder.pages[found->second];
  if (!page.problem.empty()) return page.problem;
  std::string outcome = htm2txt::checkPlannedPage(*folder.memory, page);
  if (!outcome.empty()) return outcome;
  outcome = htm2txt::convertPlannedPage(*folder.os, page);
  return htm2txt::explainOutcome(outcome, page.hostName);
}

int work() {
  Folder folder;
  bool entered = false;
  std::string path;
  std::string hostName;
  while (getField(path) && getField(hostName)) {
    htm2txt::actOnTermination();
    if (!entered || path != folder.path) {
      enter(folder, path);
      entered = true;
    }
    putField(convert(folder, hostName));
    std::cout.flush();
  }
  htm2txt::actOnTermination();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(htm2txt::endOnUncaughtFailure);
  htm2txt::installTerminationHandlers();
  htm2txt::chooseVectorTarget(htm2txt::vectorTargetNamed(std::getenv("HTM2TXT_VECTOR")));
  if (!htm2txt::memoryCanBeHad(htm2txt::kRunMemoryBytes)) {
    std::cerr << "htm2txt-batch: not enough memory\n";
    return 1;
  }
  if (argc == 1) return work();
  if (argc == 2 && std::string_view(argv[1]) == "--plan") return plan();
  std::cerr << "usage: htm2txt-batch [--plan]\n";
  return 2;
}
