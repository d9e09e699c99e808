// Standard input for the questions of the command line, as a stream that ends when a signal asks
// the run to end: a read that waits for the user must not outlast Ctrl-C, whatever the C library
// or a sanitizer's runtime does with an interrupted read.
#pragma once

#include <array>
#include <streambuf>

class InterruptibleInput final : public std::streambuf {
  public:
    explicit InterruptibleInput(int descriptor) : m_descriptor(descriptor) {}

  protected:
    int_type underflow() override;

  private:
    int m_descriptor;
    std::array<char, 4096> m_buffer{};
};
