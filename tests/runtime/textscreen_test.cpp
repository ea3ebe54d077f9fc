// The model of the colour text screen.
#include <gtest/gtest.h>

#include <string>

#include "runtime/textscreen.h"

namespace {

std::string row(const TextScreen& screen, uint8_t r) {
    std::string text;
    for (uint8_t c = 0; c < SCREEN_COLUMNS; ++c)
        text += static_cast<char>(screen.characterAt(r, c));
    // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
    // the empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

void expectCursor(const TextScreen& screen, uint8_t r, uint8_t c) {
    EXPECT_EQ(screen.cursor().row, r);
    EXPECT_EQ(screen.cursor().column, c);
}

TEST(TextScreen, StartsBlankInLightGreyWithTheCursorHome) {
    const TextScreen screen;
    // Each cell is a character byte followed by its attribute byte, hence the step of two. ASSERT
    // ends the test at the first wrong cell instead of reporting every one.
    for (uint16_t offset = 0; offset < SCREEN_BYTES; offset += 2) {
        ASSERT_EQ(screen.byteAt(offset), ' ');
        ASSERT_EQ(screen.byteAt(offset + 1), 0x07);
    }
    expectCursor(screen, 0, 0);
    EXPECT_EQ(screen.videoMode().columns, 80);
    EXPECT_EQ(screen.videoMode().page, 0);
}

TEST(TextScreen, CellsAreRowMajorTwoBytesEach) {
    TextScreen screen;
    screen.setCursor(3, 5);
    // The '$' ends the text and is not printed itself.
    screen.printText("X$");
    // Row 3, column 5 is cell 245, so its character is at byte 490 and its attribute at 491. The
    // last cell, 24 * 80 + 79 = 1999, starts at 3998.
    EXPECT_EQ(screen.byteAt((3 * 80 + 5) * 2), 'X');
    EXPECT_EQ(TextScreen::cellOffset(3, 5), (3 * 80 + 5) * 2);
    EXPECT_EQ(TextScreen::cellOffset(24, 79), 3998);
}

TEST(TextScreen, CarriageReturnAndLineFeedMoveTheCursorApart) {
    TextScreen screen;
    // After "ab" the line feed leads to row 1, column 2, where "cd" lands. CR and LF together lead
    // to row 2, column 0; after "ef" the lone CR goes back, and G replaces the e and leaves the
    // cursor in column 1.
    screen.printText("ab\ncd\r\nef\rG$");
    EXPECT_EQ(row(screen, 0), "ab");
    EXPECT_EQ(row(screen, 1), "  cd");  // LF keeps the column
    EXPECT_EQ(row(screen, 2), "Gf");    // CR alone goes back over the line
    expectCursor(screen, 2, 1);
}

TEST(TextScreen, PrintingKeepsTheAttributeOfEachCell) {
    TextScreen screen;
    // Offset 3 is the attribute of the second cell. It is set before printing, so the b that lands
    // there must change only the character byte.
    EXPECT_TRUE(screen.storeByte(TextScreen::cellOffset(0, 1) + 1, 0x70));
    screen.printText("abc$");
    EXPECT_EQ(screen.attributeAt(0, 0), 0x07);
    EXPECT_EQ(screen.attributeAt(0, 1), 0x70);
    EXPECT_EQ(screen.characterAt(0, 1), 'b');
    EXPECT_EQ(screen.attributeAt(0, 2), 0x07);
}

TEST(TextScreen, TheLastColumnWrapsToTheNextRow) {
    TextScreen screen;
    const std::string line(79, 'x');
    // A byte in the middle of a row does not wrap. The cursor then goes home, so the line of x
    // below overwrites the y.
    EXPECT_FALSE(screen.printByte('y').wrapped);
    screen.setCursor(0, 0);
    // The 79 characters fill columns 0 to 78 and leave the cursor in column 79. The wrap happens
    // as the 80th character is printed, not when the one after it arrives.
    screen.printText((line + "$").c_str());
    expectCursor(screen, 0, 79);
    const PrintEffect last = screen.printByte('z');
    EXPECT_TRUE(last.wrapped);
    EXPECT_FALSE(last.scrolled);
    expectCursor(screen, 1, 0);
    EXPECT_EQ(screen.characterAt(0, 79), 'z');
}

TEST(TextScreen, MovingDownFromTheBottomRowScrollsInABlankRow) {
    TextScreen screen;
    // The CR in each text brings the cursor back to column 0, because the line feed alone would
    // keep the column. The last pass sends no line feed, so all 25 rows are filled and nothing has
    // scrolled yet.
    for (int i = 0; i < 25; ++i) {
        screen.printText(("line " + std::to_string(i) + "\r$").c_str());
        if (i < 24) {
            EXPECT_FALSE(screen.printByte('\n').scrolled);
        }
    }
    expectCursor(screen, 24, 0);
    // The odd attribute on the bottom row must turn up on row 23 after the scroll, while the new
    // bottom row is light grey throughout.
    screen.storeByte(TextScreen::cellOffset(24, 3) + 1, 0x70);
    const PrintEffect effect = screen.printByte('\n');
    EXPECT_TRUE(effect.scrolled);
    EXPECT_FALSE(effect.wrapped);
    expectCursor(screen, 24, 0);
    EXPECT_EQ(row(screen, 0), "line 1");
    EXPECT_EQ(row(screen, 23), "line 24");
    EXPECT_EQ(screen.attributeAt(23, 3), 0x70);  // attributes move up with their characters
    EXPECT_EQ(row(screen, 24), "");
    for (uint8_t c = 0; c < 80; ++c) ASSERT_EQ(screen.attributeAt(24, c), 0x07);
}

TEST(TextScreen, AWrapOnTheBottomRowScrollsToo) {
    TextScreen screen;
    // The a goes to column 78 and the b to column 79, which wraps with no row left below. Both
    // effects are reported for that one byte, and the c starts the fresh bottom row.
    screen.setCursor(24, 78);
    EXPECT_FALSE(screen.printByte('a').scrolled);
    const PrintEffect effect = screen.printByte('b');
    EXPECT_TRUE(effect.wrapped);
    EXPECT_TRUE(effect.scrolled);
    screen.printByte('c');
    expectCursor(screen, 24, 1);
    EXPECT_EQ(row(screen, 23), std::string(78, ' ') + "ab");
    EXPECT_EQ(row(screen, 24), "c");
}

TEST(TextScreen, StoringTellsWhetherTheByteChanged) {
    TextScreen screen;
    // Offsets 10 and 11 are the character and the attribute of row 0, column 5. The result is true
    // only if the stored value differs from the one already there, so the second 0xDB gives false.
    EXPECT_FALSE(screen.storeByte(10, ' '));   // already a blank
    EXPECT_FALSE(screen.storeByte(11, 0x07));  // already light grey
    EXPECT_TRUE(screen.storeByte(10, 0xDB));
    EXPECT_FALSE(screen.storeByte(10, 0xDB));
    EXPECT_TRUE(screen.storeByte(11, 0x70));
    EXPECT_EQ(screen.characterAt(0, 5), 0xDB);
    EXPECT_EQ(screen.attributeAt(0, 5), 0x70);
    EXPECT_FALSE(screen.storeByte(SCREEN_BYTES, 'x'));  // beyond the screen: nothing
    EXPECT_FALSE(screen.storeByte(0xFFFF, 'x'));
    expectCursor(screen, 0, 0);  // a stored byte does not move the cursor
}

TEST(TextScreen, TheCursorStaysOnTheScreen) {
    TextScreen screen;
    screen.setCursor(12, 40);
    expectCursor(screen, 12, 40);
    // Row and column are limited separately, 255 to 24 and 200 to 79.
    screen.setCursor(255, 200);
    expectCursor(screen, 24, 79);
}

}  // namespace
