// A gallery of tooltip texts drawn by CPPHtmlRenderer: each tip under its
// source text, on one sheet written as a PNG file.
// Usage: torvane_html_gallery [output.png]
//
// A process reads text in one ANSI code page, fixed at its first use, so the
// lines written in code page 936 and in UTF-8 are drawn by a copy of this
// program started with TORVANE_ACP set to that code page ("--cell n"), which
// hands the finished cell back through a pipe.
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <torvane/torvane.h>

#include "../common/PngFile.h"

// The environment, copied into each child's so that only TORVANE_ACP differs.
extern char** environ;

namespace
{

const int kColumnWidth = 470;
const int kMargin = 12;
// Two 470-pixel columns and three 12-pixel margins make 976 pixels.
const int kSheetWidth = 2 * kColumnWidth + 3 * kMargin;
const COLORREF kPaper = RGB(214, 218, 224);

struct Entry {
    const char* title;
    const char* source;
    int maxWidth; // the renderer's wrapping width, 0 for none
    UINT codePage; // 0: this process's, else drawn by a child in that code page
};

// A child is given an index into this table, so parent and child rely on the same entries in the
// same order; entries with a code page go through a child, the others are drawn in this process.
const Entry kEntries[] = {
    { "Headings: the default styles h1 to h6",
        "<h1>Heading 1</h1><br><h2>Heading 2</h2><br><h3>Heading 3</h3><br>"
        "<h4>Heading 4</h4><br><h5>Heading 5</h5><br><h6>Heading 6, 65 % of the body</h6>",
        0, 0 },
    { "Text styles",
        "<b>bold</b>, <i>italic</i>, <u>underlined</u>, <s>struck out</s>, "
        "<font style=o>overlined</font>,<br><b><i><u>all together</u></i></b> and "
        "<font style=\"b-iu\">style letters b-iu</font>",
        0, 0 },
    { "Fonts and sizes",
        "<font face=Arial>Arial</font>, <font face=\"Times New Roman\">Times New Roman</font>, "
        "<font face=\"Courier New\">Courier New</font>,<br><font face=Tahoma>Tahoma</font>, "
        "<font size=2>size 2</font>, <font size=4>size 4</font>, <font size=6>size 6</font>",
        0, 0 },
    { "Colours by name and by number",
        "<font color=red>red</font>, <font color=darkgreen>darkgreen</font>, "
        "<font color=royalblue>royalblue</font>,<br><font color=#ff9900>#ff9900</font>, "
        "<font color=0xff0000>0xff0000 (a COLORREF: blue)</font>,<br>"
        "<font color=white bkgnd=slategray> white on slategray </font>",
        0, 0 },
    { "Class styles and spans",
        "<code>code</code>, <pre>pre</pre>, <big>big</big>, <small>small</small>, "
        "x<sup>2</sup>, H<sub>2</sub>O,<br><span class=cpp-comment>// a cpp-comment span</span>, "
        "<span class=warning>a class of our own</span>",
        0, 0 },
    { "Rules: a full one, half the width, 120 pixels",
        "above the rules<br><hr><br>half the width, 3 pixels, blue:<br><hr width=50% size=3 color=blue><br>"
        "120 pixels, orange: <hr width=120 size=2 color=#ff9900><br>below",
        300, 0 },
    { "Tabs: a stop every 32 pixels",
        "name<t>value<br>longer name<t>value<br>a<t=3>three tabs on<br><b>bold</b><t>after a tab", 0, 0 },
    { "A wrapped paragraph (260 pixels)",
        "The renderer breaks a paragraph at spaces and after punctuation when it reaches the maximum width; "
        "a word wider than the whole line, like "
        "Rindfleischetikettierungs\xFC"
        "berwachungsaufgaben\xFC"
        "bertragungsgesetz, is split between its characters.",
        260, 0 },
    { "Centred",
        "<center>Centred lines stand in the middle of the box, each line on its own, "
        "whatever the length of the others.</center>",
        260, 0 },
    { "Right-aligned", "<right>Right-aligned lines end at the right edge of the box; the last line too.</right>", 260,
        0 },
    { "Justified",
        "<justify>Justified lines fill the box from edge to edge by spreading the extra pixels over their "
        "spaces; the last line of the paragraph keeps its natural width.</justify>",
        260, 0 },
    { "Entities",
        "&lt;tag&gt; &amp; &quot;quoted&quot; <<b> &bull; &copy; &reg; &trade;<br>"
        "&euro; 5 &pound; 3 &para; &iquest;no? a&nbsp;&nbsp;b",
        0, 0 },
    { "Escape sequences: newline and tab",
        "first line\nsecond line\n\tafter a tab\n\t\ttwo tabs\n<b>bold</b> still works", 0, 0 },
    { "Code page 936 (TORVANE_ACP=936)",
        "<b>\xD6\xD0\xCE\xC4\xCC\xE1\xCA\xBE</b>\xA3\xBA\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA3\xA1<br>"
        "\xBC\xDB\xB8\xF1 100 &euro; &bull; <font color=red>\xBA\xEC\xC9\xAB\xB5\xC4\xD7\xD6</font>\xA3\xAC"
        "<i>\xD0\xB1\xCC\xE5</i>",
        0, 936 },
    { "UTF-8 (TORVANE_ACP=65001)",
        "<b>Gr\xC3\xBC\xC3\x9F"
        "e</b> \xC2\xB7 <i>\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1</i> \xC2\xB7 "
        "<font color=darkred>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</font> \xC2\xB7 "
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E<br>&bull; 10 &euro; &trade; &copy;",
        0, 65001 },
};
const int kEntryCount = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);

// A picture of 0x00RRGGBB pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
};

HFONT MakeFont(const char* face, int height, int weight)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // With lf zeroed and at most LF_FACESIZE - 1 bytes copied, a long face name is cut but still
    // terminated.
    strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

// The source as the program writes it: newlines and tabs as \n and \t.
std::string Visible(const char* source)
{
    std::string text;
    // Only newline and tab are rewritten, each as a backslash and a letter, so the source column
    // shows the escapes of the entry rather than their effect.
    for (const char* p = source; *p; ++p) {
        if (*p == '\n')
            text += "\\n";
        else if (*p == '\t')
            text += "\\t";
        else
            text += *p;
    }
    return text;
}

// Height of the text drawn by DrawTextA into width with the format.
int TextHeight(HDC dc, HFONT font, const std::string& text, int width, UINT format)
{
    HGDIOBJ old = SelectObject(dc, font);
    RECT rc { 0, 0, width, 0 };
    // DT_CALCRECT makes DrawTextA only measure: it grows the bottom from 0 to fit the text and
    // draws nothing.
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rc, format | DT_CALCRECT);
    SelectObject(dc, old);
    return rc.bottom - rc.top;
}

void DrawTextIn(HDC dc, HFONT font, const std::string& text, RECT rc, UINT format, COLORREF color)
{
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
    SelectObject(dc, old);
}

// One entry: its title, its source as plain text, and the tip drawn by the
// renderer in a tooltip-like box.
Picture RenderCell(const Entry& entry, int width)
{
    Picture picture;
    const int pad = 8, inner = width - 2 * pad;
    const UINT titleFormat = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    const UINT sourceFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
    HFONT titleFont = MakeFont("Arial", -13, FW_BOLD);
    HFONT sourceFont = MakeFont("Courier New", -12, FW_NORMAL);
    const std::string source = Visible(entry.source);

    CPPHtmlRenderer renderer;
    // The .warning style is set before Measure, so the sizes and the drawing use the same styles;
    // the class styles entry refers to it.
    renderer.SetTextStyle(".warning", "color: #c00000; font-weight: bold; text-decoration: underline");
    renderer.SetMaxWidth(entry.maxWidth);

    // Sizes first, measured in a DC like the one drawn into.
    HDC dc = CreateCompatibleDC(nullptr);
    const int titleHeight = TextHeight(dc, titleFont, entry.title, inner, titleFormat);
    const int sourceHeight = TextHeight(dc, sourceFont, source, inner, sourceFormat);
    SIZE tip { 0, 0 };
    renderer.Measure(dc, entry.source, &tip);
    // The text area is at least the wrapping width: maxWidth 260 with a measured 240 gives 260,
    // while maxWidth 0 keeps the measured width.
    const int tipWidth = std::max<int>(tip.cx, entry.maxWidth);
    // Layout from the top: 8 padding, title, 4, source, 8, the box of tip.cy + 12, then 8; a
    // 16-pixel title and 28-pixel source put the box at 64 and make the cell 84 + tip.cy tall.
    const int boxTop = pad + titleHeight + 4 + sourceHeight + 8;
    picture.width = width;
    picture.height = boxTop + tip.cy + 12 + pad;

    BITMAPINFO bmi {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = picture.width;
    bmi.bmiHeader.biHeight = -picture.height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all { 0, 0, picture.width, picture.height };
        HBRUSH white = CreateSolidBrush(RGB(252, 252, 252));
        FillRect(dc, &all, white);
        DeleteObject(white);
        CPPDrawEffects* fx = renderer.GetDrawEffects();
        fx->DrawRectangle(dc, &all, RGB(170, 175, 185), RGB(170, 175, 185), PPBORDER_SOLID, 1);

        DrawTextIn(dc, titleFont, entry.title, RECT { pad, pad, pad + inner, pad + titleHeight }, titleFormat,
            RGB(30, 40, 70));
        const int sourceTop = pad + titleHeight + 4;
        DrawTextIn(dc, sourceFont, source, RECT { pad, sourceTop, pad + inner, sourceTop + sourceHeight }, sourceFormat,
            RGB(70, 80, 100));

        // The tip: a pale yellow box, the text 6 pixels inside it.
        RECT box { pad, boxTop, pad + tipWidth + 12, boxTop + tip.cy + 12 };
        fx->FillEffect(dc, PPEFFECT_SOLID, &box, RGB(255, 255, 225));
        fx->DrawRectangle(dc, &box, RGB(110, 110, 110), RGB(110, 110, 110), PPBORDER_SOLID, 1);
        // The text rectangle is exactly tipWidth by the measured tip.cy, and the box is 12 pixels
        // larger each way.
        RECT text { box.left + 6, box.top + 6, box.left + 6 + tipWidth, box.top + 6 + tip.cy };
        renderer.Draw(dc, &text);

        // The pixels are copied out while the DIB section exists; bits is invalid once the bitmap
        // is deleted.
        picture.pixels.assign(static_cast<const DWORD*>(bits),
            static_cast<const DWORD*>(bits) + static_cast<size_t>(picture.width) * picture.height);
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    DeleteObject(titleFont);
    DeleteObject(sourceFont);
    // If the DIB section could not be made, width and height are reset to 0 so callers see an
    // empty picture and the layout gives it no height.
    if (picture.pixels.empty())
        picture = Picture();
    return picture;
}

// The cell of an entry drawn by this program started in the entry's code
// page; an empty picture when that fails.
Picture RenderCellInCodePage(const char* self, int index)
{
    Picture picture;
    // Runs this executable as self --cell index with TORVANE_ACP set to the entry's code page,
    // reads its standard output to the end, then checks the exit status and the size of what came
    // back.
    std::vector<std::string> env;
    // Every inherited TORVANE_ACP= entry is dropped, 12 being the length of that prefix, so the
    // one added below is the only one.
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "TORVANE_ACP=", 12) != 0)
            env.emplace_back(*e);
    env.push_back("TORVANE_ACP=" + std::to_string(kEntries[index].codePage));
    std::vector<char*> envp;
    // envp points into the strings held by env, which must not change from here until posix_spawn
    // returns.
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string number = std::to_string(index);
    char flag[] = "--cell";
    // posix_spawn takes non-const strings, hence the writable flag array and the cast of self.
    std::vector<char*> argv { const_cast<char*>(self), flag, &number[0], nullptr };

    int fds[2];
    if (pipe(fds) != 0)
        return picture;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes standard output and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so read sees end of file once the child exits; with it open
    // the loop below would never end.
    close(fds[1]);
    std::vector<char> data;
    if (spawned == 0) {
        char block[65536];
        ssize_t n;
        while ((n = read(fds[0], block, sizeof block)) > 0)
            data.insert(data.end(), block, block + n);
    }
    close(fds[0]);
    int status = 0;
    // The child is waited for only after its output is read in full, so it never blocks on a full
    // pipe while the parent waits; a failed spawn, a signal or a non-zero exit gives an empty
    // picture.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return picture;

    // The child sends width and height as two ints, then width × height pixels: 470 × 300 gives 8
    // + 141000 × 4 = 564008 bytes, and any other length is refused.
    int size[2];
    if (data.size() < sizeof size)
        return picture;
    memcpy(size, data.data(), sizeof size);
    const size_t count = static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]);
    if (size[0] <= 0 || size[1] <= 0 || data.size() != sizeof size + count * sizeof(DWORD))
        return picture;
    picture.width = size[0];
    picture.height = size[1];
    picture.pixels.resize(count);
    memcpy(picture.pixels.data(), data.data() + sizeof size, count * sizeof(DWORD));
    return picture;
}

// Child: one cell to standard output, its size first.
int WriteCell(int index)
{
    // Exit code 2 for a bad index, 1 when drawing or writing fails, 0 on success; the parent
    // treats any non-zero code as failure.
    if (index < 0 || index >= kEntryCount)
        return 2;
    const Picture picture = RenderCell(kEntries[index], kColumnWidth);
    if (picture.pixels.empty())
        return 1;
    const int size[2] = { picture.width, picture.height };
    if (fwrite(size, sizeof size, 1, stdout) != 1
        || fwrite(picture.pixels.data(), sizeof(DWORD), picture.pixels.size(), stdout) != picture.pixels.size())
        return 1;
    return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && strcmp(argv[1], "--cell") == 0)
        return WriteCell(atoi(argv[2]));
    const char* path = argc > 1 ? argv[1] : "html_gallery.png";

    char self[4096];
    // readlink does not terminate the name, so one byte is kept for the terminator; on failure n
    // is -1, self becomes empty and each child spawn fails, leaving those cells empty.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';

    std::vector<Picture> cells;
    for (int i = 0; i < kEntryCount; ++i) {
        // Failed cells are kept, empty, so cells[i] still belongs to kEntries[i].
        Picture cell
            = kEntries[i].codePage == 0 ? RenderCell(kEntries[i], kColumnWidth) : RenderCellInCodePage(self, i);
        if (cell.pixels.empty())
            fprintf(stderr, "entry %d (%s) could not be drawn\n", i, kEntries[i].title);
        cells.push_back(std::move(cell));
    }

    // Two columns, each cell going to the shorter one, under a heading.
    const int headerHeight = 34;
    // Each column holds the y where its next cell goes, starting under the heading.
    int columns[2] = { headerHeight, headerHeight };
    std::vector<POINT> places;
    for (const Picture& cell : cells) {
        // Ties go to the left column: with both at 34 the first cell goes left, and the second
        // goes right because the left has grown.
        const int c = columns[1] < columns[0] ? 1 : 0;
        places.push_back(POINT { kMargin + c * (kColumnWidth + kMargin), columns[c] });
        columns[c] += cell.height + (cell.height ? kMargin : 0);
    }
    // The sheet is as tall as the longer column, trailing margin included.
    const int height = std::max(columns[0], columns[1]);

    // Every pixel starts as the paper colour turned from COLORREF order into 0x00RRGGBB: RGB(214,
    // 218, 224) becomes 0x00D6DAE0.
    std::vector<DWORD> sheet(static_cast<size_t>(kSheetWidth) * height,
        (GetRValue(kPaper) << 16) | (GetGValue(kPaper) << 8) | GetBValue(kPaper));
    // Each cell row is copied to its place; x is 12 for the left column and 494 for the right.
    for (size_t i = 0; i < cells.size(); ++i)
        for (int y = 0; y < cells[i].height; ++y)
            std::copy_n(cells[i].pixels.data() + static_cast<size_t>(y) * cells[i].width, cells[i].width,
                sheet.data() + static_cast<size_t>(places[i].y + y) * kSheetWidth + places[i].x);

    // The heading, drawn through a DIB section over the sheet's top rows.
    BITMAPINFO bmi {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kSheetWidth;
    bmi.bmiHeader.biHeight = -headerHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // The DIB section has the sheet's width and the heading's rows, top-down, so its memory lines
    // up byte for byte with the start of sheet.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The paper is copied in first so the transparent text lands on it, and the result is
        // copied back over the sheet's top rows.
        memcpy(bits, sheet.data(), static_cast<size_t>(kSheetWidth) * headerHeight * sizeof(DWORD));
        HFONT font = MakeFont("Arial", -17, FW_BOLD);
        DrawTextIn(dc, font, "CPPHtmlRenderer: tips under their source text",
            RECT { kMargin, 8, kSheetWidth - kMargin, headerHeight }, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
            RGB(20, 30, 60));
        DeleteObject(font);
        memcpy(sheet.data(), bits, static_cast<size_t>(kSheetWidth) * headerHeight * sizeof(DWORD));
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);

    if (!WritePng(path, sheet.data(), kSheetWidth, height)) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    printf("HTML gallery written to %s\n", path);
    return 0;
}
