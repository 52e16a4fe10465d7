"use strict";
// Placeholder page script: shows that the page and its script loaded.
document.addEventListener("DOMContentLoaded", () => {
  const status = document.getElementById("status");
  if (status) {
    status.textContent = "Ready.";
  }
});
