// The estimates of the output, the information block, the progress bar and
// the summary. Every line is put together in textScratch and printed whole;
// the bar is printed once as a line and from then on changed by writing its
// cells into the text buffer.
#include "report/report.h"
#include "runtime/text.h"

namespace {

// Closes every value line: twelve blanks, CR LF, and the print terminator.
const char LINE_TRAILER[] = "            \r\n$";
// Closes the RATIO and DECOMP TIME lines, which an empty line follows.
const char RATIO_TRAILER[] = ":1            \r\n\r\n$";
const char TIME_TRAILER[] = "            \r\n\r\n$";

const char INPUT_NAME_LINE[] = "  INPUT NAME: DEMO.MP2\r\n$";
const char OUTPUT_NAME_LINE[] = " OUTPUT NAME: DEMO.WAV\r\n$";
// The line above the bar, and the percentage the empty bar shows.
constexpr char DECOMPRESSING_LINE[] = " Decompressing..";
constexpr char FIRST_PERCENT_TEXT[] = "0%";
constexpr unsigned DECOMPRESSING_LENGTH = sizeof DECOMPRESSING_LINE - 1;
constexpr unsigned FIRST_PERCENT_LENGTH = sizeof FIRST_PERCENT_TEXT - 1;
// Where they stand once printed, from the cursor at the start of the line
// below the bar: the bar one row up, from BAR_FIRST_COLUMN on after a blank,
// " Decompressing.." two rows up, with the cursor parked on its last
// character while the frames decode.
constexpr uint8_t BAR_ROWS_UP = 1;
constexpr uint8_t BAR_FIRST_COLUMN = 1;
constexpr uint8_t DECOMPRESSING_ROWS_UP = 2;
constexpr uint8_t CURSOR_PARK_COLUMN = DECOMPRESSING_LENGTH - 1;

// " Decompressing.." and the empty bar, printed as one text: every cell
// BAR_EMPTY_GLYPH but those of "0%" from PERCENT_CELL on, a blank on either
// side.
struct DecompressingAndBarText {
    // The line and CR LF; the blanks, the cells and a blank; CR LF, '$', NUL.
    char text[DECOMPRESSING_LENGTH + 2 + BAR_FIRST_COLUMN + BAR_CELLS + 1 + 4];
};

constexpr DecompressingAndBarText decompressingAndBar() {
    DecompressingAndBarText line{};
    unsigned at = 0;
    for (unsigned i = 0; i < DECOMPRESSING_LENGTH; ++i) line.text[at++] = DECOMPRESSING_LINE[i];
    line.text[at++] = '\r';
    line.text[at++] = '\n';
    for (unsigned column = 0; column < BAR_FIRST_COLUMN; ++column) line.text[at++] = ' ';
    for (unsigned cell = 0; cell < BAR_CELLS; ++cell) {
        const bool percent = cell >= PERCENT_CELL && cell < PERCENT_CELL + FIRST_PERCENT_LENGTH;
        line.text[at++] =
            percent ? FIRST_PERCENT_TEXT[cell - PERCENT_CELL] : static_cast<char>(BAR_EMPTY_GLYPH);
    }
    line.text[at++] = ' ';
    line.text[at++] = '\r';
    line.text[at++] = '\n';
    line.text[at++] = '$';
    return line;
}

constexpr DecompressingAndBarText DECOMPRESSING_AND_BAR = decompressingAndBar();

const char BIT_RATE_LABEL[] = "    BIT RATE: ";
const char SAMPLE_FREQ_LABEL[] = " SAMPLE FREQ: ";
const char ESTM_RATIO_LABEL[] = "  ESTM RATIO: ";
const char ESTM_SIZE_LABEL[] = "   ESTM SIZE: ";
const char ESTM_FRAMES_LABEL[] = " ESTM FRAMES: ";
const char ACTUAL_SIZE_LABEL[] = " ACTUAL SIZE: ";
const char FRAMES_LABEL[] = "      FRAMES: ";
const char SKIPPED_LABEL[] = "     SKIPPED: ";
const char RATIO_LABEL[] = "       RATIO: ";
const char DECOMP_TIME_LABEL[] = " DECOMP TIME: ";

const char* const BITRATE_TEXTS[] = {"32KBS", "48KBS"};
const char* const SAMPLE_FREQ_TEXTS[] = {"44.1/22khz", "48/24khz", "32/16khz"};
const char* const ESTIMATE_RATIO_TEXTS[] = {"16:1", "10:1"};

constexpr uint8_t CLEARED_CELL_CHARACTER = ' ';
constexpr uint8_t CLEARED_CELL_ATTRIBUTE = 0x07;
constexpr TimeFormatFlags DECOMP_TIME_FLAGS = TIME_24_HOUR | TIME_NO_HOURS;
constexpr uint8_t DECOMP_TIME_MAX_LENGTH = 40;

char textScratch[TEXT_SCRATCH_SIZE];

uint16_t characterOffset(const ProgressBar& bar, unsigned cell) {
    return static_cast<uint16_t>(bar.firstCellOffset + 2 * cell);
}

uint16_t attributeOffset(const ProgressBar& bar, unsigned cell) {
    return static_cast<uint16_t>(characterOffset(bar, cell) + 1);
}

// The bar is located from the cursor, which stands at the start of the
// line below the bar whether or not the screen scrolled.
void locateBar(ConsoleServices& host, ProgressBar& bar) {
    const VideoMode mode = host.getVideoMode();
    bar.columns = mode.columns;
    bar.page = mode.page;
    const CursorPosition cursor = host.getCursor(bar.page);
    bar.cursorRow = cursor.row;
    bar.cursorColumn = cursor.column;
    // The bar's cell 0, in 16-bit arithmetic as on the PC.
    bar.firstCellOffset =
        static_cast<uint16_t>(((bar.cursorRow - BAR_ROWS_UP) * bar.columns + BAR_FIRST_COLUMN) * 2);
    host.setCursor(bar.page, static_cast<uint8_t>(bar.cursorRow - DECOMPRESSING_ROWS_UP),
                   static_cast<uint8_t>(bar.cursorColumn + CURSOR_PARK_COLUMN));
}

// floor(F x 1024 / E), the done part of the run in 1/1024 steps. From F = E
// on the bar shows the run complete; a larger p would draw the same, so it
// stops at 1024, and an estimate of 0 frames counts as complete at once.
uint32_t progressSteps(uint32_t framesDecoded, uint32_t estimatedFrames) {
    if (framesDecoded >= estimatedFrames) return PROGRESS_STEPS;
    const uint64_t product = uint64_t{framesDecoded} * PROGRESS_STEPS;
    if (product >> 32 == 0) return static_cast<uint32_t>(product) / estimatedFrames;
    // Only past 4,194,303 frames: a 64-bit division.
    return static_cast<uint32_t>(product / estimatedFrames);
}

// How many of the percentage's cells, from PERCENT_CELL on, lie in the
// filled part: with ten or more cells filled, one, two or all three of a
// two-digit percentage and its "%", and all four of "100%".
unsigned highlightedCells(uint32_t filledCells, unsigned percentCells) {
    if (filledCells <= PERCENT_CELL) return 0;
    const uint32_t filledFromPercent = filledCells - PERCENT_CELL;
    return filledFromPercent < percentCells ? filledFromPercent : percentCells;
}

// W / I rounded to the nearest integer, halves up: floor((2W + I) / (2I)),
// as the quotient plus one when twice the remainder reaches I, so nothing
// overflows. The division is 32-bit unless W outgrows 32 bits.
uint64_t roundedRatio(uint64_t outputBytes, uint32_t inputSize) {
    if (inputSize == 0) return 0;
    uint64_t quotient;
    uint32_t remainder;
    if (outputBytes >> 32 == 0) {
        quotient = static_cast<uint32_t>(outputBytes) / inputSize;
        remainder = static_cast<uint32_t>(outputBytes) % inputSize;
    } else {
        quotient = outputBytes / inputSize;
        remainder = static_cast<uint32_t>(outputBytes % inputSize);
    }
    return remainder >= inputSize - remainder ? quotient + 1 : quotient;
}

void printRatioLine(ConsoleServices& host, uint64_t ratio) {
    char* end = appendText(textScratch, RATIO_LABEL);
    end = formatDecimal(ratio, end);
    copyText(end, RATIO_TRAILER);
    host.printText(textScratch);
}

void printTimeLine(ConsoleServices& host, TimeOfDay elapsed) {
    char* end = appendText(textScratch, DECOMP_TIME_LABEL);
    end = formatTime(elapsed, DECOMP_TIME_FLAGS, DECOMP_TIME_MAX_LENGTH, end);
    copyText(end, TIME_TRAILER);
    host.printText(textScratch);
}

}  // namespace

// 16.66 and 10.66 in unsigned 16.16.
const uint32_t ESTIMATE_RATIOS[2] = {0x0010A8F6, 0x000AA8F6};

Estimates computeEstimates(uint32_t inputSize, uint16_t bitrateIndex) {
    const uint64_t product = uint64_t{inputSize} * ESTIMATE_RATIOS[bitrateIndex - 1];
    const uint64_t size = product >> 16;
    // Saturates rather than wrapping on inputs of more than about 257 MB.
    const uint32_t estimatedSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    return {estimatedSize, estimatedSize / FRAME_OUTPUT_BYTES};
}

void printLabeledText(ConsoleServices& host, const char* label, const char* text) {
    char* end = appendText(textScratch, label);
    end = appendText(end, text);
    copyText(end, LINE_TRAILER);
    host.printText(textScratch);
}

void printLabeledNumber(ConsoleServices& host, const char* label, uint64_t value) {
    char* end = appendText(textScratch, label);
    end = formatDecimal(value, end);
    copyText(end, LINE_TRAILER);
    host.printText(textScratch);
}

void showInformation(ConsoleServices& host, MachineServices& clock, ProgressBar& bar,
                     uint16_t bitrateIndex, uint16_t samplingIndex, const Estimates& estimates) {
    host.printText(INPUT_NAME_LINE);
    printLabeledText(host, BIT_RATE_LABEL, BITRATE_TEXTS[bitrateIndex - 1]);
    printLabeledText(host, SAMPLE_FREQ_LABEL, SAMPLE_FREQ_TEXTS[samplingIndex]);
    printLabeledText(host, ESTM_RATIO_LABEL, ESTIMATE_RATIO_TEXTS[bitrateIndex - 1]);
    host.printText(OUTPUT_NAME_LINE);
    printLabeledNumber(host, ESTM_SIZE_LABEL, estimates.estimatedSize);
    printLabeledNumber(host, ESTM_FRAMES_LABEL, estimates.estimatedFrames);
    host.printText(LINE_TRAILER);
    host.printText(DECOMPRESSING_AND_BAR.text);
    locateBar(host, bar);
    recordStartTime(clock);
}

void updateProgress(ConsoleServices& host, const ProgressBar& bar, uint32_t framesDecoded,
                    uint32_t estimatedFrames) {
    const uint32_t p = progressSteps(framesDecoded, estimatedFrames);
    // p is at most 1,024 here, so p x 20 and p x 100 need no more than 32 bits.
    const uint32_t n = p * BAR_CELLS / PROGRESS_STEPS;
    const uint32_t pct = p * 100 / PROGRESS_STEPS;
    char percentText[4];
    char* const percentEnd = formatDecimal(static_cast<uint16_t>(pct), percentText);
    *percentEnd = '%';
    const unsigned percentCells = static_cast<unsigned>(percentEnd - percentText) + 1;

    // The fill leaves out the cells the percentage text is written into
    // next: each cell is written with its final byte only, so a frame that
    // moves neither the fill nor the percentage changes no byte of the screen.
    for (unsigned cell = 0; cell < n && cell < BAR_CELLS; ++cell) {
        if (cell >= PERCENT_CELL && cell < PERCENT_CELL + percentCells) continue;
        host.writeScreenCell(characterOffset(bar, cell), BAR_FILL_GLYPH);
    }
    for (unsigned i = 0; i < percentCells; ++i) {
        host.writeScreenCell(characterOffset(bar, PERCENT_CELL + i),
                             static_cast<uint8_t>(percentText[i]));
    }
    const unsigned highlighted = highlightedCells(n, percentCells);
    for (unsigned i = 0; i < highlighted; ++i) {
        host.writeScreenCell(attributeOffset(bar, PERCENT_CELL + i), HIGHLIGHT_ATTRIBUTE);
    }
}

void showSummary(ConsoleServices& host, MachineServices& clock, const ProgressBar& bar,
                 const RunFigures& run) {
    const TimeOfDay elapsed = elapsedSinceStart(clock);
    for (unsigned cell = 0; cell < BAR_CELLS; ++cell) {
        host.writeScreenCell(characterOffset(bar, cell), CLEARED_CELL_CHARACTER);
        host.writeScreenCell(attributeOffset(bar, cell), CLEARED_CELL_ATTRIBUTE);
    }
    // The cursor is still parked on the "Decompressing.." line: the summary
    // starts at its column 0 and its first two lines cover that line and the
    // bar line.
    const CursorPosition cursor = host.getCursor(bar.page);
    host.setCursor(bar.page, cursor.row, 0);

    printLabeledNumber(host, ACTUAL_SIZE_LABEL, run.outputBytes);
    printLabeledNumber(host, FRAMES_LABEL, run.framesDecoded);
    if (run.bytesSkipped != 0) printLabeledNumber(host, SKIPPED_LABEL, run.bytesSkipped);
    printRatioLine(host, roundedRatio(run.outputBytes, run.inputSize));
    printTimeLine(host, elapsed);
}
