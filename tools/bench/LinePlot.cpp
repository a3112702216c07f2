/*
 * Draws one captured line as a chart with cairo, on an image surface for PNG or an SVG surface.
 * WritePlot picks the surface by extension and Draw paints the layers from back to front: bands,
 * axes, line, key points, title. X and Y map pixel index and counts to the page, and the layers
 * share them so that they line up. Colour, line width, font size and dash are state of the one
 * context, so each layer sets what it needs and undoes what would disturb the next.
 */
#include "tools/bench/LinePlot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "tools/hostsupport/Failure.h"

namespace {

constexpr double kWidth = 1200.0;
constexpr double kHeight = 520.0;
constexpr double kLeft = 80.0;
constexpr double kRight = 24.0;
constexpr double kTop = 44.0;
constexpr double kBottom = 60.0;
// 1200 - 80 - 24 leaves 1096 units for the line, and 520 - 44 - 60 leaves 416 for the counts.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;

// Divides by the number of gaps between pixels, one less than the pixels, so the first falls on
// the left edge at 80 and the last on the right edge at 1176.
double X(double index) { return kLeft + index * kPlotWidth / (kLinePixels - 1); }
// Cairo's y grows downwards, hence the reversal: 0 counts lie at 460 and kSaturated at 44, the top
// of the plot.
double Y(double value) { return kTop + kPlotHeight * (1.0 - value / kSaturated); }

// Keeps the case of the name, so ".PNG" is not taken for ".png".
std::string Extension(const std::string& path) { return std::filesystem::path(path).extension().string(); }

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// y is the baseline. With alignX 0 the ink begins at x, as the bearing is taken off; 0.5 and 1
// move the text left by half or all of its width. The extents depend on the current font size, so
// set that first.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX = 0.0) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.width * alignX - extents.x_bearing * (1.0 - alignX), y);
    cairo_show_text(cr, text.c_str());
}

void DrawBands(cairo_t* cr, const LineReading& line) {
    cairo_set_font_size(cr, 12.0);
    for (const CellReading& cell : line.cells) {
        const double left = X(cell.start);
        // The last pixel belongs to the cell: start 100 and width 50 reach from 100 to 149.
        const double right = X(cell.start + cell.width - 1);
        // Mostly transparent, so bands that overlap stay visible as a darker strip.
        cairo_set_source_rgba(cr, 0.25, 0.55, 0.95, 0.18);
        cairo_rectangle(cr, left, kTop, right - left, kPlotHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
        Text(cr, (left + right) / 2.0, kTop + 16.0, "cell " + std::to_string(cell.cell), 0.5);
    }
}

void DrawAxes(cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, kLeft, kTop);
    cairo_line_to(cr, kLeft, kTop + kPlotHeight);
    cairo_line_to(cr, kLeft + kPlotWidth, kTop + kPlotHeight);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 11.0);
    for (int index = 0; index < kLinePixels; index += 500) {
        cairo_move_to(cr, X(index), kTop + kPlotHeight);
        cairo_line_to(cr, X(index), kTop + kPlotHeight + 5.0);
        cairo_stroke(cr);
        Text(cr, X(index), kTop + kPlotHeight + 18.0, std::to_string(index), 0.5);
    }
    // Stops at 60000; the top of the scale gets the dashed line and its own label instead.
    for (int value = 0; value <= 60000; value += 10000) {
        cairo_move_to(cr, kLeft - 5.0, Y(value));
        cairo_line_to(cr, kLeft, Y(value));
        cairo_stroke(cr);
        Text(cr, kLeft - 8.0, Y(value) + 4.0, std::to_string(value), 1.0);
    }
    // Where the camera clips.
    const double dashes[] = {4.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    cairo_move_to(cr, kLeft, Y(kSaturated));
    cairo_line_to(cr, kLeft + kPlotWidth, Y(kSaturated));
    cairo_stroke(cr);
    // Back to solid strokes; otherwise the line and the key point outlines would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0.0);
    Text(cr, kLeft + kPlotWidth, Y(kSaturated) - 4.0, "saturation 65535", 1.0);

    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_font_size(cr, 13.0);
    Text(cr, kLeft + kPlotWidth / 2.0, kHeight - 16.0, "pixel index", 0.5);
    cairo_save(cr);
    // Moving the origin first makes the label turn about its own place and not about the page
    // corner. The quarter turn is negative, so the text reads upwards, and the restore below puts
    // the axes back for the later layers.
    cairo_translate(cr, 18.0, kTop + kPlotHeight / 2.0);
    cairo_rotate(cr, -1.5707963267948966);
    Text(cr, 0.0, 0.0, "counts", 0.5);
    cairo_restore(cr);
}

void DrawLine(cairo_t* cr, const LineReading& line) {
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_set_line_width(cr, 1.0);
    // One path for the whole line, stroked once, so neighbouring segments are joined. With no
    // pixels the path is empty and nothing is drawn.
    for (std::size_t i = 0; i < line.pixels.size(); ++i) {
        const double x = X(static_cast<double>(i));
        const double y = Y(line.pixels[i]);
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_stroke(cr);
    // Saturated pixels: a red tick above the line at each.
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    cairo_set_line_width(cr, 1.5);
    for (std::size_t i = 0; i < line.pixels.size(); ++i) {
        if (line.pixels[i] != kSaturated) continue;
        // Y(kSaturated) is 44, so a tick runs from 42 up to 35, just above the plot area.
        // Neighbouring saturated pixels merge into a bar.
        cairo_move_to(cr, X(static_cast<double>(i)), Y(kSaturated) - 2.0);
        cairo_line_to(cr, X(static_cast<double>(i)), Y(kSaturated) - 9.0);
    }
    cairo_stroke(cr);
}

void DrawKeyPoints(cairo_t* cr, const LineReading& line) {
    cairo_set_line_width(cr, 1.2);
    for (const CellReading& cell : line.cells) {
        for (const KeyPointReading& point : cell.keyPoints) {
            // Without a new sub-path cairo would draw a straight line from the end of one circle
            // to the start of the next.
            cairo_new_sub_path(cr);
            cairo_arc(cr, X(point.index), Y(point.value), 3.5, 0.0, 6.283185307179586);
        }
    }
    cairo_set_source_rgb(cr, 1.0, 0.6, 0.0);
    // Keeps the path, so the same circles can be outlined below.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.5, 0.25, 0.0);
    cairo_stroke(cr);
}

void DrawTitle(cairo_t* cr, const LineReading& line) {
    char title[160];
    // A title longer than the buffer is cut off, not overrun.
    std::snprintf(title, sizeof title, "channel %d (%s %s), exposure %.1f ms, %d saturated pixels", line.layout.channel,
                  line.layout.module.c_str(), line.layout.connection.c_str(), line.exposureMs, line.SaturatedPixels());
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_font_size(cr, 15.0);
    Text(cr, kLeft, 26.0, title);
    cairo_set_font_size(cr, 11.0);
    // The legend repeats the colours of DrawKeyPoints and DrawLine by hand; change them together.
    cairo_set_source_rgb(cr, 1.0, 0.6, 0.0);
    cairo_arc(cr, kWidth - 190.0, 22.0, 3.5, 0.0, 6.283185307179586);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    Text(cr, kWidth - 182.0, 26.0, "key point");
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    cairo_rectangle(cr, kWidth - 112.0, 16.0, 1.5, 8.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    Text(cr, kWidth - 104.0, 26.0, "saturated");
}

void Draw(cairo_t* cr, const LineReading& line) {
    // A new image surface is black and an SVG has no background, so both are painted white first.
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    DrawBands(cr, line);
    DrawAxes(cr);
    DrawLine(cr, line);
    DrawKeyPoints(cr, line);
    DrawTitle(cr, line);
}

// Gives the font caches back when the process ends, after the last plot, so
// that what the bench allocated is all accounted for.
struct FontCaches {
    FontCaches() = default;
    ~FontCaches() {
        // Cairo's font caches hold fontconfig objects, so they are released before fontconfig
        // itself shuts down.
        cairo_debug_reset_static_data();
        FcFini();
    }
    FontCaches(const FontCaches&) = delete;
    FontCaches& operator=(const FontCaches&) = delete;
};

void Check(cairo_status_t status, const std::string& path) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw Failure("cannot write the plot " + path + ": " + cairo_status_to_string(status));
    }
}

}  // namespace

bool IsPlotFile(const std::string& path) {
    const std::string extension = Extension(path);
    return extension == ".png" || extension == ".svg";
}

void WritePlot(const LineReading& line, const std::string& path) {
    if (!IsPlotFile(path)) throw Failure("the plot " + path + " must end in .png or .svg");
    // Built on the first plot and destroyed at exit, so a run that plots nothing leaves the font
    // libraries alone.
    static FontCaches caches;
    const bool svg = Extension(path) == ".svg";
    Surface surface(
        svg ? cairo_svg_surface_create(path.c_str(), kWidth, kHeight)
            : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kWidth), static_cast<int>(kHeight)),
        &cairo_surface_destroy);
    // Cairo returns an error object and not null when it cannot create a surface, so the status
    // has to be asked for.
    Check(cairo_surface_status(surface.get()), path);
    {
        Context cr(cairo_create(surface.get()), &cairo_destroy);
        Draw(cr.get(), line);
        // A context keeps its first error and ignores later drawing, so one check covers all of
        // Draw. The block ends the context before the surface is finished.
        Check(cairo_status(cr.get()), path);
    }
    if (svg) {
        // Finishing writes out the rest of the SVG; a write error would go unnoticed if the
        // surface were just destroyed.
        cairo_surface_finish(surface.get());
        Check(cairo_surface_status(surface.get()), path);
    } else {
        Check(cairo_surface_write_to_png(surface.get(), path.c_str()), path);
    }
}
