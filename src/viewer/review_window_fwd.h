#pragma once
// The review window's class and its historical names: Form1 (what both modes
// shared) and Form1Bis (the one instance the program made) are one class now.

class ReviewWindow;
using Form1 = ReviewWindow;
using Form1Bis = ReviewWindow;
