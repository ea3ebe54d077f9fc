// DOS and BIOS calls for the host services. Every call goes through one of
// the three helpers below; DOS reports an error by setting the carry flag.
#include "runtime/dos/dos_host.h"

extern "C" {
uint8_t dosProcessorClass;
volatile uint8_t dosInterruptNoted;
void dosCtrlCHandler();  // ctrl_c.S; not called, only its address is taken
}

namespace {

// The registers a DOS or BIOS call takes and gives back.
struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

// int 21h; DS:DX, where a function takes an address, is in the program's own
// segment. False when DOS reports an error.
bool callDos(Registers& r) {
    bool carry;
    __asm__ volatile("int $0x21"
                     : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                     :
                     : "memory");
    return !carry;
}

// int 21h with DS:DX in another segment: the data of one of the buffers.
bool callDosWithData(Registers& r, uint16_t dataSegment) {
    bool carry;
    __asm__ volatile(
        "push %%ds\n\t"
        "mov %[segment], %%ds\n\t"
        "int $0x21\n\t"
        "pop %%ds"
        : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
        : [segment] "S"(dataSegment)
        : "memory");
    return !carry;
}

// int 10h. Some video BIOSes do not keep BP, SI and DI.
void callVideoBios(Registers& r) {
    __asm__ volatile(
        "push %%bp\n\t"
        "int $0x10\n\t"
        "pop %%bp"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
        :
        : "memory", "cc", "si", "di");
}

// Compiled code reaches everything in the program's segment through 32-bit
// offsets whose upper half is 0; DOS takes the lower half.
template <typename Pointer>
uint16_t offsetOf(Pointer pointer) {
    return static_cast<uint16_t>((uintptr_t)pointer);
}

bool readOrWrite(uint8_t function, FileHandle handle, uint16_t offset, uint16_t segment,
                 uint16_t count, uint16_t& transferred) {
    Registers r{static_cast<uint16_t>(function << 8), static_cast<uint16_t>(handle), count, offset};
    if (!callDosWithData(r, segment)) return false;
    transferred = r.ax;
    return true;
}

// A count of 0 must not reach DOS: function 40h would cut the file there.
bool writeAll(FileHandle handle, uint16_t offset, uint16_t segment, uint16_t count) {
    if (count == 0) return true;
    uint16_t written = 0;
    return readOrWrite(0x40, handle, offset, segment, count, written) && written == count;
}

bool seek(FileHandle handle, uint8_t origin, uint32_t distance, uint32_t& position) {
    Registers r{static_cast<uint16_t>(0x4200 | origin), static_cast<uint16_t>(handle),
                static_cast<uint16_t>(distance >> 16), static_cast<uint16_t>(distance)};
    if (!callDos(r)) return false;
    position = uint32_t{r.dx} << 16 | r.ax;
    return true;
}

constexpr uint8_t SEEK_FROM_START = 0;
constexpr uint8_t SEEK_FROM_CURRENT = 1;
constexpr uint8_t SEEK_FROM_END = 2;

constexpr uint16_t TEXT_BUFFER_SEGMENT = 0xB800;
constexpr uint16_t STANDARD_OUTPUT = 1;  // the handle DOS prints to

uint16_t programSegment() {
    uint16_t segment;
    __asm__("mov %%ds, %0" : "=r"(segment));
    return segment;
}

}  // namespace

void DosHost::printText(const char* text) {
    Registers r{0x0900, 0, 0, offsetOf(text)};
    callDos(r);
}

void DosHost::exitProgram(uint8_t code) {
    Registers r{static_cast<uint16_t>(0x4C00 | code), 0, 0, 0};
    callDos(r);
    __builtin_unreachable();
}

// From here on a Ctrl-C or Ctrl-Break only sets dosInterruptNoted; the
// driver looks at it between frames. DOS looks for Ctrl-C while it prints
// (function 09h) and, with BREAK ON, in most other calls too; the handler's
// IRET tells it to go on with the call. Nothing puts DOS's own handler back:
// DOS takes the int 23h vector from the program segment prefix, where it
// keeps the one the program was started with, when the program ends.
void DosHost::deferInterrupts() {
    Registers r{0x2523, 0, 0, offsetOf(&dosCtrlCHandler)};
    callDos(r);  // DS:DX, the handler: in a .COM, DS is CS
}

uint8_t DosHost::processorClass() { return dosProcessorClass; }

// Claims the largest free block. DOS answers a request for 65,535
// paragraphs, which conventional memory never has, with the size of the
// largest block; should it have them after all, they are the claim.
uint16_t DosHost::availableParagraphs() {
    if (claimedSegment_ == 0) {
        Registers probe{0x4800, 0xFFFF, 0, 0};
        if (callDos(probe)) {
            claimedSegment_ = probe.ax;
            claimedParagraphs_ = 0xFFFF;
        } else {
            if (probe.bx < 3) return 0;
            Registers claim{0x4800, probe.bx, 0, 0};
            if (!callDos(claim)) return 0;
            claimedSegment_ = claim.ax;
            claimedParagraphs_ = probe.bx;
        }
    }
    return static_cast<uint16_t>(claimedParagraphs_ - usedParagraphs_);
}

// Each buffer costs its size in paragraphs plus one for a header, so 65,535
// bytes take 4,097 paragraphs; the buffer starts at offset 0 of the segment
// after the header and has 65,536 usable bytes.
bool DosHost::takeParagraphs(uint16_t byteCount, uint16_t& bufferSegment) {
    const uint32_t cost = (uint32_t{byteCount} + 17) / 16;
    if (claimedSegment_ == 0 || cost > uint32_t{claimedParagraphs_} - usedParagraphs_) return false;
    bufferSegment = static_cast<uint16_t>(claimedSegment_ + usedParagraphs_ + 1);
    usedParagraphs_ = static_cast<uint16_t>(usedParagraphs_ + cost);
    return true;
}

bool DosHost::allocateBuffer(uint16_t byteCount, BufferPtr& buffer) {
    if (!takeParagraphs(byteCount, inputSegment_)) return false;
    __asm__ volatile("mov %0, %%fs" : : "r"(inputSegment_) : "memory");
    buffer = (BufferPtr)uintptr_t{0};
    return true;
}

bool DosHost::allocateBuffer(uint16_t byteCount, PcmBufferPtr& buffer) {
    if (!takeParagraphs(byteCount, pcmSegment_)) return false;
    __asm__ volatile("mov %0, %%gs" : : "r"(pcmSegment_) : "memory");
    buffer = (PcmBufferPtr)uintptr_t{0};
    return true;
}

bool DosHost::openForReading(const char* name, FileHandle& handle) {
    Registers r{0x3D00, 0, 0, offsetOf(name)};
    if (!callDos(r)) return false;
    handle = r.ax;
    return true;
}

bool DosHost::createForWriting(const char* name, FileHandle& handle) {
    Registers r{0x3C00, 0, 0, offsetOf(name)};
    if (!callDos(r)) return false;
    handle = r.ax;
    return true;
}

bool DosHost::readFile(FileHandle handle, BufferPtr buffer, uint16_t count, uint16_t& bytesRead) {
    return readOrWrite(0x3F, handle, offsetOf(buffer), inputSegment_, count, bytesRead);
}

bool DosHost::writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    return writeAll(handle, offsetOf(bytes), programSegment(), count);
}

bool DosHost::writeFile(FileHandle handle, PcmBufferPtr bytes, uint16_t count) {
    return writeAll(handle, offsetOf(bytes), pcmSegment_, count);
}

bool DosHost::seekToStart(FileHandle handle) {
    uint32_t position = 0;
    return seek(handle, SEEK_FROM_START, 0, position);
}

// The size is where a seek to the end lands; the position is put back.
bool DosHost::fileSize(FileHandle handle, uint32_t& size) {
    uint32_t position = 0;
    uint32_t restored = 0;
    return seek(handle, SEEK_FROM_CURRENT, 0, position) && seek(handle, SEEK_FROM_END, 0, size) &&
           seek(handle, SEEK_FROM_START, position, restored);
}

bool DosHost::closeFile(FileHandle handle) {
    Registers r{0x3E00, static_cast<uint16_t>(handle), 0, 0};
    return callDos(r);
}

TimeOfDay DosHost::timeOfDay() {
    Registers r{0x2C00, 0, 0, 0};
    callDos(r);
    return TimeOfDay{static_cast<uint8_t>(r.cx >> 8), static_cast<uint8_t>(r.cx),
                     static_cast<uint8_t>(r.dx >> 8), static_cast<uint8_t>(r.dx)};
}

// IOCTL function 00h gives the device information word of a handle: bit 7
// set for a device rather than a file, and then bit 1 set for the console's
// output. A file, NUL, a printer or a serial port is not the screen, and DOS
// moves no cursor when it writes there; should DOS not answer, the screen is
// drawn as on the console.
void DosHost::findStandardOutput() {
    constexpr uint16_t DEVICE = 0x80;
    constexpr uint16_t CONSOLE_OUTPUT = 0x02;
    Registers r{0x4400, STANDARD_OUTPUT, 0, 0};
    screenShown_ = !callDos(r) || (r.dx & (DEVICE | CONSOLE_OUTPUT)) == (DEVICE | CONSOLE_OUTPUT);
}

VideoMode DosHost::getVideoMode() {
    Registers r{0x0F00, 0, 0, 0};
    callVideoBios(r);
    return VideoMode{static_cast<uint8_t>(r.ax >> 8), static_cast<uint8_t>(r.bx >> 8)};
}

CursorPosition DosHost::getCursor(uint8_t page) {
    Registers r{0x0300, static_cast<uint16_t>(page << 8), 0, 0};
    callVideoBios(r);
    return CursorPosition{static_cast<uint8_t>(r.dx >> 8), static_cast<uint8_t>(r.dx)};
}

void DosHost::setCursor(uint8_t page, uint8_t row, uint8_t column) {
    if (!screenShown_) return;
    Registers r{0x0200, static_cast<uint16_t>(page << 8), 0,
                static_cast<uint16_t>(row << 8 | column)};
    callVideoBios(r);
}

void DosHost::writeScreenCell(uint16_t offset, uint8_t value) {
    if (!screenShown_) return;
    __asm__ volatile(
        "push %%es\n\t"
        "mov %[segment], %%es\n\t"
        "movb %[value], %%es:(%[offset])\n\t"
        "pop %%es"
        :
        : [segment] "r"(TEXT_BUFFER_SEGMENT), [value] "q"(value), [offset] "r"(uint32_t{offset})
        : "memory");
}
