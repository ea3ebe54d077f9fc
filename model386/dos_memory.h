// The memory arena of the model's DOS: blocks in address order, each after
// a header paragraph of its own, allocated first fit as DOS allocates by
// default. Each function reads its registers as DOS documents them.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

#include "dos_registers.h"

class DosArena {
public:
    explicit DosArena(uc_engine* uc) : regs_(uc) {}

    // The arena as DOS starts a .COM: one block, the program's, of all the
    // paragraphs from segment on.
    void giveAllTo(uint16_t segment, uint32_t paragraphs) {
        blocks_ = {{segment, paragraphs, false}};
    }
    // Function 48h: BX paragraphs; the block's segment in AX, or the
    // largest free in BX.
    void allocateBlock();
    // Function 49h: the block at ES freed.
    void freeBlock();
    // Function 4Ah: the block at ES made BX paragraphs; the most it could
    // have in BX when that does not fit.
    void resizeBlock();

    // The largest block function 48h reported free in refusing a request,
    // 0 if it never did.
    uint32_t largestFreeReported() const { return largestFreeReported_; }

private:
    struct Block {
        uint16_t segment;  // the first paragraph of the block; its arena header is the one before
        uint32_t paragraphs;
        bool free;
    };

    DosRegisters regs_;
    std::vector<Block> blocks_;
    uint32_t largestFreeReported_ = 0;
};
