#include "platform/platform.h"
#include "shell/main_program.h"

int main() { platform::run_on_virtual_pc("qdl55", shell::editor_main); }
