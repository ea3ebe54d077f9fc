// The memory arena's three functions, on its blocks in address order.
#include "dos_memory.h"

namespace {

// DOS error codes.
constexpr uint16_t INSUFFICIENT_MEMORY = 8;
constexpr uint16_t INVALID_BLOCK = 9;

}  // namespace

// Scans from the lowest address and takes the first free block of at least BX paragraphs,
// splitting off what is left over. An exact fit is taken whole. A block one paragraph larger than
// asked leaves a free block of 0 paragraphs, because the leftover's header uses up that paragraph.
void DosArena::allocateBlock() {
    const uint16_t wanted = regs_.get16(UC_X86_REG_BX);
    uint32_t largest = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        if (!block.free) continue;
        if (block.paragraphs >= wanted) {
            const uint16_t segment = block.segment;
            if (block.paragraphs > wanted) {
                const Block rest{static_cast<uint16_t>(segment + wanted + 1),
                                 block.paragraphs - wanted - 1, true};
                block.paragraphs = wanted;
                blocks_.insert(blocks_.begin() + static_cast<long>(i) + 1, rest);
            }
            // Indexed afresh rather than through block: the insert above may have moved the
            // vector's storage and left that reference dangling.
            blocks_[i].free = false;
            regs_.set16(UC_X86_REG_AX, segment);
            regs_.setCarry(false);
            return;
        }
        if (block.paragraphs > largest) largest = block.paragraphs;
    }
    largestFreeReported_ = largest;
    // Every free block seen was smaller than the 16-bit request, so largest fits BX. It is 0 when
    // nothing is free.
    regs_.set16(UC_X86_REG_BX, static_cast<uint16_t>(largest));
    regs_.fail(INSUFFICIENT_MEMORY);
}

void DosArena::freeBlock() {
    const uint16_t segment = regs_.get16(UC_X86_REG_ES);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].segment != segment || blocks_[i].free) continue;
        blocks_[i].free = true;
        // Joined with a free block after it, whose header then goes too.
        if (i + 1 < blocks_.size() && blocks_[i + 1].free) {
            // The following block is joined first, while i still names the freed one. Joining both
            // ways keeps free blocks from lying side by side, so resizeBlock need look at one
            // neighbour only.
            blocks_[i].paragraphs += blocks_[i + 1].paragraphs + 1;
            blocks_.erase(blocks_.begin() + static_cast<long>(i) + 1);
        }
        if (i > 0 && blocks_[i - 1].free) {
            blocks_[i - 1].paragraphs += blocks_[i].paragraphs + 1;
            blocks_.erase(blocks_.begin() + static_cast<long>(i));
        }
        regs_.setCarry(false);
        return;
    }
    regs_.fail(INVALID_BLOCK);
}

void DosArena::resizeBlock() {
    const uint16_t segment = regs_.get16(UC_X86_REG_ES);
    const uint16_t wanted = regs_.get16(UC_X86_REG_BX);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        if (block.segment != segment || block.free) continue;
        // What the block could grow to: itself, and a free block after it
        // with that block's header.
        uint32_t room = block.paragraphs;
        const bool freeAfter = i + 1 < blocks_.size() && blocks_[i + 1].free;
        if (freeAfter) room += blocks_[i + 1].paragraphs + 1;
        if (wanted > room) {
            regs_.set16(UC_X86_REG_BX, static_cast<uint16_t>(room > 0xFFFF ? 0xFFFF : room));
            regs_.fail(INSUFFICIENT_MEMORY);
            return;
        }
        if (freeAfter) blocks_.erase(blocks_.begin() + static_cast<long>(i) + 1);
        blocks_[i].paragraphs = wanted;
        if (room > wanted) {
            // The tail starts past its own header paragraph. For example, a block at 0400h of
            // 9C00h paragraphs cut to 1000h leaves a free block at 1401h of 8BFFh paragraphs,
            // which still ends at A000h.
            const Block rest{static_cast<uint16_t>(segment + wanted + 1), room - wanted - 1, true};
            blocks_.insert(blocks_.begin() + static_cast<long>(i) + 1, rest);
        }
        regs_.setCarry(false);
        return;
    }
    regs_.fail(INVALID_BLOCK);
}
