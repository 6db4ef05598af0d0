// The `journal` subcommand of zerkiosk-settings: lists the sale journal so an operator can
// reconcile the sales the kiosk could not confirm with the bank.
#pragma once

#include <string>
#include <vector>

namespace zk {

// journal [--unconfirmed] [--json [--since ID]] [--journal PATH]: prints a header line, then one
// tab-separated line per entry, oldest first; with --json one JSON object per line and no header,
// only the entries after sale id ID with --since, so a log shipper resumes where it stopped. The
// journal is PATH, else $ZERKIOSK_JOURNAL, else the default. Returns the exit status: 0, 1 when the
// journal cannot be read, 2 for a wrong argument.
int journalCommand(const std::vector<std::string>& args);

}  // namespace zk
