// sheet: a picture of a library, each timbre as the editor's screen shows it
// once loaded, drawn off the screen with the editor's own painter and panel.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/tool.h"
#include "platform/png/snapshot.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"
#include "platform/video/graphics.h"
#include "shell/drawing.h"
#include "timbre/timbre_data.h"
#include "timbre/value_panel.h"

namespace cli {

namespace {

constexpr int cells_across = 4;
constexpr int gap_pixels = 8;
constexpr uint32_t gap_rgb = platform::ega_rgb(0x38);  // dark grey: neither mode's background

enum class Screen { ega, hercules };

struct Chosen {
    int number;  // from 1, as list shows it
    const library::LibraryRecord* record;
};

// The screen a timbre is drawn on, opened afresh for each one as the editor
// opens it at its start.
void open_screen(Screen screen) {
    platform::MachineSettings settings = platform::machine_settings();
    settings.video = screen == Screen::ega ? platform::VideoAdapter::ega : platform::VideoAdapter::hercules;
    platform::set_machine(settings);
    int driver = screen == Screen::ega ? platform::driver::ega : platform::driver::herc_mono;
    int mode = screen == Screen::ega ? 1 : 0;
    platform::initgraph(&driver, &mode, "");
    if (platform::graphresult() != platform::graph_result::ok) throw Failure("the picture cannot be drawn");
    shell::set_screen_scale();
}

// The main screen with the timbre loaded; the caption takes the menu bar's place.
std::vector<uint32_t> draw_cell(const Chosen& c, Screen screen, int& width, int& height) {
    using namespace platform;
    open_screen(screen);
    shell::draw_main_screen();
    timbre::current_timbre = c.record->data;
    timbre::draw_timbre_values(nullptr);
    timbre::draw_envelope_graph();

    const bool colour = shell::colour_mode();
    setfillstyle(fill::solid, colour ? 1 : 0);
    bar(0, 0, getmaxx(), shell::screen_y(15));
    setcolor(colour ? 15 : 1);
    const std::string caption = std::to_string(c.number) + "  " + entry_name_text(*c.record);
    outtextxy(shell::screen_x(10), shell::screen_y(3), caption.c_str());
    std::vector<uint32_t> rgb = display().rgb_copy(width, height);
    closegraph();
    return rgb;
}

// Cells in rows of four with a gap around each; a row of cells is drawn when
// the picture reaches it, so that no more than four are held at a time.
std::vector<uint8_t> sheet_png(const std::vector<Chosen>& chosen, Screen screen) {
    const int count = static_cast<int>(chosen.size());
    int cell_width = 0, cell_height = 0;
    std::vector<std::vector<uint32_t>> row_cells;
    auto draw_row = [&](int row) {
        row_cells.clear();
        for (int i = row * cells_across; i < std::min(count, (row + 1) * cells_across); ++i)
            row_cells.push_back(draw_cell(chosen[static_cast<std::size_t>(i)], screen, cell_width, cell_height));
    };
    draw_row(0);  // which gives the cells' size too
    int drawn_row = 0;
    const int across = std::min(count, cells_across);
    const int rows = (count + cells_across - 1) / cells_across;
    const int width = across * cell_width + (across + 1) * gap_pixels;
    const int height = rows * cell_height + (rows + 1) * gap_pixels;

    auto paint_row = [&](int y, std::span<uint32_t> out) {
        std::fill(out.begin(), out.end(), gap_rgb);
        if (y < gap_pixels) return;
        const int row = (y - gap_pixels) / (cell_height + gap_pixels);
        const int cell_y = (y - gap_pixels) % (cell_height + gap_pixels);
        if (cell_y >= cell_height) return;
        if (row != drawn_row) {
            draw_row(row);
            drawn_row = row;
        }
        for (std::size_t k = 0; k < row_cells.size(); ++k) {
            const auto from = row_cells[k].begin() + static_cast<std::ptrdiff_t>(cell_y) * cell_width;
            const int x = gap_pixels + static_cast<int>(k) * (cell_width + gap_pixels);
            std::copy_n(from, cell_width, out.begin() + x);
        }
    };
    return platform::png_file_bytes(width, height, paint_row);
}

}  // namespace

int sheet_command(const Arguments& a) {
    if (a.positional.empty()) throw UsageError("a library expected");
    const Output out = output_argument(a, "-o FILE.png");
    const std::span<const std::string> numbers(a.positional.begin() + 1, a.positional.end());
    for (const std::string& n : numbers) record_number(n);
    check_output(out, {{a.positional[0], "the library read"}});

    const std::string name = input_name(a.positional[0]);
    const Library lib = load_library(a.positional[0]);
    std::vector<Chosen> chosen;
    if (numbers.empty()) {
        // A picture of nothing is no picture.
        if (lib.records.empty()) throw Failure(name + ": the library has no records");
        for (std::size_t i = 0; i < lib.records.size(); ++i)
            chosen.push_back({static_cast<int>(i) + 1, &lib.records[i]});
    } else {
        for (const std::string& n : numbers) {
            const std::size_t k = record_index(a.positional[0], n, lib.records.size());
            chosen.push_back({static_cast<int>(k) + 1, &lib.records[k]});
        }
    }
    const std::vector<uint8_t> png = sheet_png(chosen, a.flag("--mono") ? Screen::hercules : Screen::ega);
    if (png.empty()) throw Failure(out.path + ": the picture cannot be made (out of memory)");
    write_output(out, png);
    say_written(a, out, count_of(chosen.size(), "record", "records") + " of " + name + " drawn");
    return exit_done;
}

}  // namespace cli
