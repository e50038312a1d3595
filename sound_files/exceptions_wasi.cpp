// C++ exceptions by WebAssembly's own exception instructions (clang's
// -fwasm-exceptions), for dmenc and dmdec, whose failures are exceptions:
// WASI's C++ library is built without any, so what a throw, a catch and an
// exception_ptr call is here. One thread, as WASI's programs have.
//
// The compiler's side: a throw calls __cxa_throw; a catch block catches the
// thrown value (the Header below), stores which of the function's landing
// pads it is and where its table is in __wasm_lpad_context, calls
// _Unwind_CallPersonality and compares the selector found there with its
// clauses' type numbers, throwing the value on when none is its.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace __cxxabiv1 {

// The C++ library's base of every type_info, whose can_catch tells whether a
// handler of this type takes an object of the thrown one, adjusting the
// pointer to it (to a base class, through a pointer).
class __shim_type_info : public std::type_info {
public:
    ~__shim_type_info() override;
    virtual void noop1() const;
    virtual void noop2() const;
    virtual bool can_catch(const __shim_type_info* thrown, void*& adjusted) const = 0;
};

}  // namespace __cxxabiv1

namespace {

struct Header {
    const std::type_info* type;
    void* (*destroy)(void*);  // on WebAssembly a destructor returns its object
    Header* primary;          // what a rethrown exception_ptr throws again, else itself
    Header* next_caught;      // the caught one below this one
    int handlers;             // catch blocks in it; negative once rethrown from them
    int references;           // while thrown or caught, and each exception_ptr
    void* adjusted;           // what the matched handler takes
};

// The object after its header, at the alignment of any type.
constexpr std::size_t header_room =
    (sizeof(Header) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

Header* header_of(void* object) { return reinterpret_cast<Header*>(static_cast<char*>(object) - header_room); }
void* object_of(Header* header) { return reinterpret_cast<char*>(header) + header_room; }

Header* caught = nullptr;
unsigned uncaught = 0;

void release(Header* header) {
    Header* const primary = header->primary;
    if (primary != header) {
        std::free(header);
        header = primary;
    }
    if (--header->references == 0) {
        if (header->destroy != nullptr) {
            (void)header->destroy(object_of(header));
        }
        std::free(header);
    }
}

[[noreturn]] void throw_header(Header* header) {
    ++uncaught;
    __builtin_wasm_throw(0, header);
}

// A LEB128 number: seven bits a byte, least significant first, the sign
// (when `sign`) in the last byte's top bit of them.
std::uintptr_t read_leb128(const std::uint8_t*& at, bool sign) {
    std::uintptr_t value = 0;
    unsigned shift = 0;
    std::uint8_t byte = 0;
    do {
        byte = *at++;
        value |= static_cast<std::uintptr_t>(byte & 0x7FU) << shift;
        shift += 7;
    } while ((byte & 0x80U) != 0);
    if (sign && shift < 8 * sizeof(value) && (byte & 0x40U) != 0) {
        value |= ~std::uintptr_t{0} << shift;
    }
    return value;
}

std::uintptr_t read_uleb128(const std::uint8_t*& at) { return read_leb128(at, false); }
std::intptr_t read_sleb128(const std::uint8_t*& at) { return static_cast<std::intptr_t>(read_leb128(at, true)); }

constexpr std::uint8_t pointer_omitted = 0xFF;

// A pointer of the table in its encoding (the low four bits: its size and
// form; the rest how it is taken), which for wasm32 is absolute.
std::uintptr_t read_encoded(const std::uint8_t*& at, std::uint8_t encoding) {
    const std::uint8_t* const start = at;
    std::uintptr_t value = 0;
    switch (encoding & 0x0FU) {
        case 0x01:  // uleb128
            value = read_uleb128(at);
            break;
        case 0x09:  // sleb128
            value = static_cast<std::uintptr_t>(read_sleb128(at));
            break;
        case 0x02:  // 2 bytes
        case 0x0A: {
            std::uint16_t half = 0;
            __builtin_memcpy(&half, at, sizeof half);
            value = (encoding & 0x08U) != 0 ? static_cast<std::uintptr_t>(static_cast<std::int16_t>(half)) : half;
            at += sizeof half;
            break;
        }
        case 0x04:  // 8 bytes, which wasm32 holds as 4
        case 0x0C: {
            std::uint64_t wide = 0;
            __builtin_memcpy(&wide, at, sizeof wide);
            value = static_cast<std::uintptr_t>(wide);
            at += sizeof wide;
            break;
        }
        default: {  // absolute pointer, 4 bytes
            std::uint32_t word = 0;
            __builtin_memcpy(&word, at, sizeof word);
            value = word;
            at += sizeof word;
            break;
        }
    }
    if (value != 0 && (encoding & 0x70U) == 0x10U) {  // relative to where it stands
        value += reinterpret_cast<std::uintptr_t>(start);
    }
    if (value != 0 && (encoding & 0x80U) != 0) {  // the address of the pointer
        value = *reinterpret_cast<const std::uintptr_t*>(value);
    }
    return value;
}

std::size_t encoded_size(std::uint8_t encoding) {
    switch (encoding & 0x0FU) {
        case 0x02:
        case 0x0A:
            return 2;
        case 0x04:
        case 0x0C:
            return 8;
        default:
            return 4;
    }
}

}  // namespace

extern "C" {

struct LandingPadContext {
    std::uintptr_t lpad_index;  // which of the function's landing pads, from 0
    std::uintptr_t lsda;        // the function's table
    std::uintptr_t selector;    // the type number of the clause that takes it, 0 for none
};
// NOLINTNEXTLINE(bugprone-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables): the compiler's name
LandingPadContext __wasm_lpad_context;

void* __cxa_allocate_exception(std::size_t size) noexcept {
    void* const block = std::malloc(header_room + size);
    if (block == nullptr) {
        std::terminate();
    }
    return static_cast<char*>(block) + header_room;
}

void __cxa_free_exception(void* object) noexcept { std::free(header_of(object)); }

[[noreturn]] void __cxa_throw(void* object, std::type_info* type, void* (*destroy)(void*)) {
    Header* const header = header_of(object);
    *header = Header{type, destroy, header, nullptr, 0, 1, object};
    throw_header(header);
}

// Finds the clause of the landing pad that takes the exception: the table
// has a header, one entry a landing pad (its actions), the actions (a
// type number, the offset of the next) and, before the end of its header,
// the clauses' types, counted backwards.
int _Unwind_CallPersonality(void* thrown) {
    auto* const header = static_cast<Header*>(thrown);
    LandingPadContext& context = __wasm_lpad_context;
    context.selector = 0;
    const auto* at = reinterpret_cast<const std::uint8_t*>(context.lsda);
    if (at == nullptr) {
        return 0;
    }
    const std::uint8_t start_encoding = *at++;
    if (start_encoding != pointer_omitted) {
        (void)read_encoded(at, start_encoding);
    }
    const std::uint8_t type_encoding = *at++;
    const std::uint8_t* types = nullptr;
    if (type_encoding != pointer_omitted) {
        const std::uintptr_t offset = read_uleb128(at);
        types = at + offset;
    }
    ++at;  // the landing pads' encoding: uleb128
    const std::uintptr_t pads_length = read_uleb128(at);
    const std::uint8_t* const actions = at + pads_length;
    std::uintptr_t action = 0;
    for (std::uintptr_t pad = 0; pad <= context.lpad_index; ++pad) {
        (void)read_uleb128(at);
        action = read_uleb128(at);
    }
    if (action == 0) {
        return 0;
    }
    Header* const primary = header->primary;
    void* const object = object_of(primary);
    const auto* const thrown_type = static_cast<const __cxxabiv1::__shim_type_info*>(primary->type);
    const std::uint8_t* entry = actions + action - 1;
    for (;;) {
        const std::intptr_t number = read_sleb128(entry);
        const std::uint8_t* const next_at = entry;
        const std::intptr_t next = read_sleb128(entry);
        if (number > 0 && types != nullptr) {
            const std::uint8_t* type_at = types - static_cast<std::size_t>(number) * encoded_size(type_encoding);
            const auto* const handler =
                reinterpret_cast<const __cxxabiv1::__shim_type_info*>(read_encoded(type_at, type_encoding));
            void* adjusted = object;
            if (handler == nullptr || handler->can_catch(thrown_type, adjusted)) {
                header->adjusted = handler == nullptr ? object : adjusted;
                context.selector = static_cast<std::uintptr_t>(number);
                return 1;
            }
        }
        if (next == 0) {
            return 0;
        }
        entry = next_at + next;
    }
}

void* __cxa_begin_catch(void* thrown) noexcept {
    auto* const header = static_cast<Header*>(thrown);
    if (header != caught) {
        header->next_caught = caught;
        caught = header;
    }
    header->handlers = header->handlers < 0 ? -header->handlers + 1 : header->handlers + 1;
    --uncaught;
    return header->adjusted;
}

void __cxa_end_catch() {
    Header* const header = caught;
    if (header == nullptr) {
        return;
    }
    if (header->handlers < 0) {
        if (++header->handlers == 0) {
            caught = header->next_caught;
        }
        return;
    }
    if (--header->handlers == 0) {
        caught = header->next_caught;
        release(header);
    }
}

[[noreturn]] void __cxa_rethrow() {
    Header* const header = caught;
    if (header == nullptr) {
        std::terminate();
    }
    header->handlers = -header->handlers;
    throw_header(header);
}

void* __cxa_current_primary_exception() noexcept {
    if (caught == nullptr) {
        return nullptr;
    }
    Header* const primary = caught->primary;
    ++primary->references;
    return object_of(primary);
}

void __cxa_increment_exception_refcount(void* object) noexcept {
    if (object != nullptr) {
        ++header_of(object)->references;
    }
}

void __cxa_decrement_exception_refcount(void* object) noexcept {
    if (object != nullptr) {
        release(header_of(object));
    }
}

// Throws it again by a header of its own, so that it may be caught while an
// earlier throw of it still is.
void __cxa_rethrow_primary_exception(void* object) {
    if (object == nullptr) {
        return;
    }
    Header* const primary = header_of(object);
    auto* const header = static_cast<Header*>(std::malloc(sizeof(Header)));
    if (header == nullptr) {
        std::terminate();
    }
    ++primary->references;
    *header = Header{primary->type, nullptr, primary, nullptr, 0, 1, object};
    throw_header(header);
}

bool __cxa_uncaught_exception() noexcept { return uncaught != 0; }

unsigned __cxa_uncaught_exceptions() noexcept { return uncaught; }

}  // extern "C"
