// The folder converter's pass: every page of a folder converted in one
// process, one run of the program's own dialogue a page, after one listing
// of the folder.
//
// A page is an entry of the folder whose host name ends in ".htm" in any
// letter case and does not begin with a dot, and that is a file (a link
// counts as what it leads to). For each page the answer that a user would
// type is planned: the page's own name without the extension, in double
// quotes where the prompt would otherwise cut it (a comma) or drop part of
// it (leading blanks); where it cannot be typed so (bytes outside
// printable ASCII, a double quote that would start or end a quoted answer,
// "*", "?", "\", "/" or ":"), or where it opens another page (index.HTM
// beside index.htm: the program puts .htm after the name typed), the short
// name that the listing shows for the page, as a user types what the
// screen shows. Which entry an answer opens is the program's own look-up,
// with the names that its listing delivered.
//
// Each page is then converted by the program's dialogue without its
// listing, on a machine whose screen is memory and whose keyboard types
// the answer and Enter; the screen it leaves tells the outcome, as it
// would tell a user: the closing screen, or the report that came instead.
#pragma once

#include <string>
#include <vector>

#include "base/os_services.h"
#include "platform/os/os_linux.h"

namespace htm2txt {

// One page and its answer.
struct PlannedPage {
  std::string hostName;  // the page's name on disk
  std::string answer;    // what the prompt gives the program (code page 437, no ".htm")
  std::string keys;      // the character codes typed at the prompt, before Enter
  std::string problem;   // why no answer converts the page, in words; empty when one does
};

// The pages of the current directory in the byte order of their host
// names, each with its answer, after one listing of the directory as the
// dialogue lists it ("*.htm", directories too), whose short names are
// kept in memory as delivered. A directory that cannot be searched fails
// with the search's status, and pages is then empty.
SystemStatus planFolder(FolderMemory& memory, std::vector<PlannedPage>& pages);

// Why a planned page would not be converted now: empty while its answer
// still opens it; else the page is gone from the folder or renamed, or
// its answer opens another entry since the folder was listed.
std::string checkPlannedPage(FolderMemory& memory, const PlannedPage& page);

// Runs the dialogue once for a planned page, in the current directory, on
// os (whose memory is the one the page was planned with). Gives "" when
// the closing screen came, else what the screen showed instead: the
// report ("Error 53 at pgm-ctr: 233"), or that no closing screen came.
std::string convertPlannedPage(OsServices& os, const PlannedPage& page);

// The outcome of a page that stopped with error 15 at the read of a line
// because its lines end in LF alone, in words that say so and what to do:
// the report with a hint after it, where the page (a host path) holds a
// line feed and no carriage return before any; the report as it is
// otherwise.
std::string explainOutcome(const std::string& outcome, const std::string& hostPath);

}  // namespace htm2txt
