import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter, Route, Routes } from "react-router";
import { BridgeCheckPage } from "./pages/BridgeCheckPage";

const container = document.getElementById("root");
if (container === null) throw new Error("The page has no #root element.");

createRoot(container).render(
  <StrictMode>
    <BrowserRouter>
      <Routes>
        <Route path="*" element={<BridgeCheckPage />} />
      </Routes>
    </BrowserRouter>
  </StrictMode>,
);
