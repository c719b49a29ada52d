// The file list box, which shows the files a pattern matches.
#pragma once

namespace shell {

// Opens the file list box at (500, 16)-(620, 280) listing the files of the
// current directory that match pattern; returns with the box open. The caller
// draws its prompt inside and closes it with popup_close at (500, 16).
void show_file_list(const char* pattern);

}  // namespace shell
